// TQorProtocol: what the protocol objects of both recorder kinds share (linker
// thread).
#include "device/qor_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/sys_event.h"
#include "core/text.h"
#include "device/qor_device.h"
#include "record/rec_file.h"

namespace qor {

// ---- TQorProtocol (linker thread) ----

int64_t WholeSecondsBetween(TDateTime aFrom, TDateTime aTo) {
  // Rounding to whole milliseconds comes before the cut to seconds, so a floating-point difference
  // of 2.9999999 s gives 3000 ms and counts as 3, while a true 1.999 s stays 1.
  return std::llabs(std::llround((aTo - aFrom) * kMsPerDay)) / 1000;
}

namespace {

std::string ChanInfoHint(int64_t aIdx) {
  return Format(TranslateText("Reading channel[%d] infomation").c_str(), static_cast<int>(aIdx));
}

}  // namespace

// ---- requests ----

void TQorProtocol::SendStep(int aStep, const TPdu& aPDU, const char* aLogCmd) {
  if (!FQor->Active()) return;
  std::string hint;
  switch (aStep) {
    case qsChanInfo:
    case qsHisChanInfo: hint = ChanInfoHint(FQor->Idx()); break;
    case qsData: hint = TranslateText("Enq Chan Data"); break;
    case qsSumData: hint = TranslateText("Reading accumulation data"); break;
    case qsFileList: hint = TranslateText("Reading history file list"); break;
    case qsHisUnitInfo: hint = TranslateText("Reading history unit info"); break;
    case qsHisRecInfo: hint = TranslateText("read his rec"); break;
    case qsHisSumData: hint = TranslateText("hisSumData"); break;
    case qsHisData: {
      // The result of CurrentFile is not checked: the request in aPDU is already built and just
      // the hint text depends on the file.
      TDevFileInfo cur;
      FQor->CurrentFile(cur);
      hint = TranslateText("Downloading: ") + cur.SaveFile;
      break;
    }
    // Other steps are sent too, with an empty hint.
    default: break;
  }
  FQor->Send(aPDU, aLogCmd, hint);
}

TDevFileInfo TQorProtocol::CurrentFileOrThrow() const {
  TDevFileInfo cur;
  // Thrown while a reply is being handled, this ends in the catch of DispatchReply, which logs it
  // and shows it as a notice.
  if (!FQor->CurrentFile(cur)) throw EQor(Format("no history file %d", FQor->Fid()));
  return cur;
}

void TQorProtocol::UnexpectedStep(int aStep) const { Log(9028, Format("exec unexpected step: H%.4X", aStep), lkWarn); }

// ---- replies ----

void TQorProtocol::Log(int aId, const std::string& aMsg, TLogKind aKind) const {
  AppLog(aId, ClassName(), aMsg, aKind);
}

void TQorProtocol::DispatchReply(TPduView p, const char* aNoticeTag, uint8_t aSamplingCmd) {
  // The command is the third byte, so a shorter reply cannot be dispatched. It is dropped without
  // a log entry and does not end a timeout.
  if (p.size() < 3 || p[0] != pdu::kQorFn) return;
  const uint8_t cmd = p[2];
  // Cleared before the handler runs, so that a refusal of an earlier reply does not hold back the
  // resume after this one.
  FRefused = false;
  try {
    RcvReply(cmd, p);
  } catch (const std::exception& e) {
    const std::string text = Format("%s[%d]: %s", aNoticeTag, cmd, e.what());
    Log(22134, text, lkError);
    FQor->ShowNotice(text);
  }
  // Reached after a caught exception as well: a reply that could not be decoded still shows that
  // the recorder answers.
  if (!FRefused) ResumeAfterTimeout(cmd == aSamplingCmd);
}

void TQorProtocol::ResumeAfterTimeout(bool aSampling) {
  if (FQor->State() != dsTimeout) return;
  // The recorder answers again: its failed sends are forgotten, or the request
  // that timed out would never be made again.
  FQor->SetTryNum(0);
  FQor->PostEvt(aSampling ? qeSampling : qeSync);
}

void TQorProtocol::RefuseLiveData(const std::string& aWhy) {
  // DispatchReply reads this once the handler has returned. Without it, a refusal during a timeout
  // would go on to ResumeAfterTimeout, which zeroes the try count and so loses the failed try.
  FRefused = true;
  Log(22141, "live data refused: " + aWhy, lkError);
  FQor->RefuseSample();
}

void TQorProtocol::TakeChanInfo(int aIdx, std::unique_ptr<TRecChan> aFill, std::function<void(TRecFile&)> aStore,
                                const char* aLogFmt) {
  FQor->KeepChannel(aIdx, std::move(aFill));
  FQor->WithRealFile(std::move(aStore));
  FQor->NotifyPGB(pgPos, aIdx + 1);
  Log(26696, Format(aLogFmt, ElapsedMs(FQor->SendTick()), aIdx), lkDebug);
  FQor->SetIdx(aIdx + 1);
  FQor->SetTryNum(0);
  // Just the last index makes the ring: with 8 channels that is aIdx 7. The descriptions therefore
  // have to arrive in table order, or the ring would be made before the other channels are kept.
  if (aIdx + 1 == FQor->ChanCount()) {
    FQor->CreateRing();
    FQor->NotifyPGB(pgShow, 0);
  }
}

// ---- history download ----

void TQorProtocol::TakeFileList(const std::vector<TFileSpan>& aSpans, const std::string& aExt) {
  std::vector<TDevFileInfo> files(aSpans.size());
  for (size_t i = 0; i < aSpans.size(); ++i) {
    TDevFileInfo& f = files[i];
    // The read range starts out as the whole file.
    f.FileBegin = f.ReadBegin = aSpans[i].Begin;
    f.FileEnd = f.ReadEnd = aSpans[i].End;
    // Names count from 0, so with the extension ".x" the first two files are HistData0.x and
    // HistData1.x.
    f.SaveFile = Format("HistData%zu%s", i, aExt.c_str());
  }
  FQor->SetFiles(std::move(files));
  FQor->SetStep(qsIdle);
  FQor->NotifyPGB(pgFileList, 0);
}

void TQorProtocol::EndDownload(const std::string& aText) {
  FQor->SetHint(aText);
  FQor->ShowNotice(aText);
  // Why the download ended stays readable in the event list after the hint moves on.
  PostSysEvent(aText, lkError);
  // Off the download's steps first, or the wait at this step would count as a
  // refused reply and ask again.
  FQor->SetStep(qsIdle);
  FQor->PostEvt(qeHisEnded);
}

void TQorProtocol::TakeHisUnitInfo(const uint8_t* aUnit, size_t aSize) {
  if (!aUnit) {
    Log(22139, Format("RcvHisUnitInfo refused: %zu bytes", aSize), lkDebug);
    return;
  }
  // With no history file open nothing more is requested, and the offset and progress stay as they
  // were.
  if (!StoreInHisFile([&](TRecFile& f) { f.SetUnitInfo(DecodeUnitInfo(aUnit)); })) return;
  // Assigned, not added: this restarts the offset for a new download, and the later header parts
  // add their sizes to it.
  FOft = sizeof(TUnitInfo);
  FQor->NotifyPGB(pgMax, 1000);
  FQor->NotifyPGB(pgPos, StartHisProgress(aUnit));
  Log(26659, Format("get unit info elapsed %fms, chan num=%d", ElapsedMs(FQor->SendTick()), pdu::UnitChanNum(aUnit)),
      lkDebug);
  // The channel descriptions requested after the record information start from this index.
  FQor->SetIdx(0);
  FQor->PostCmd(qsHisRecInfo);
}

void TQorProtocol::TakeHisRecInfo(uint64_t aAnnounced) {
  FAnnounced = aAnnounced;
  // No row is counted before it is written.
  FHeldRows = 0;
  bool stored = false;
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    StoreRowCount(*f, 0);
    FOft += sizeof(TRecInfo);
    FQor->NotifyPGB(pgPos, HisPos(*f));
    stored = true;
  });
  // Asked for after WithHisFile has returned, and not at all when no file was open to take the
  // record information.
  if (stored) FQor->PostCmd(qsHisChanInfo);
}

void TQorProtocol::RecInfoRefused(TPduView p, std::string (*aTextOf)(int)) {
  const int code = pdu::RecInfoErrorCode(p);
  // A negative code means the reply is not an error reply either, so it is logged and the download
  // is not ended here.
  if (code < 0) {
    Log(22139, Format("RcvHisRecInfo refused: %zu bytes", p.size()), lkDebug);
    return;
  }
  EndDownload(TranslateText("history record info: ") + TranslateText(aTextOf(code)));
}

bool TQorProtocol::StoreInHisFile(const std::function<void(TRecFile&)>& aStore) {
  bool stored = false;
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    aStore(*f);
    // Set after aStore returns; an exception from aStore passes through to the caller instead of
    // giving false.
    stored = true;
  });
  return stored;
}

void TQorProtocol::TakeHisChanInfo(int64_t aIdx, const std::function<void(TRecFile&, int)>& aStore, const char* aLogFmt,
                                   int aLastStep) {
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    const int count = f->ChanNum();
    // The index comes from the reply and is checked against the channel count in the file's
    // header. A bad one leaves the offset and the current index alone and posts no further
    // request.
    if (aIdx < 0 || aIdx >= count) {
      Log(22150, Format("RcvHisChanInfo Error: channel %lld of %d", static_cast<long long>(aIdx), count), lkError);
      return;
    }
    const int idx = static_cast<int>(aIdx);
    aStore(*f, idx);
    Log(26660, Format(aLogFmt, ElapsedMs(FQor->SendTick()), idx), lkDebug);
    FQor->SetIdx(idx + 1);
    FOft += sizeof(TChanInfo);
    FQor->SetTryNum(0);
    if (idx + 1 < count) {
      FQor->PostCmd(qsHisChanInfo);
    } else {
      // Data that follows the descriptions directly starts where the kind's layout
      // puts it, or the rows would be written out of place.
      const auto dataStart = static_cast<int64_t>(RowOffset(count, 0));
      // A description received twice adds its size to FOft twice, and this check stops the
      // download before data is written that far off. When another step comes between, FOft is not
      // yet at the data, so the check is skipped.
      if (aLastStep == qsHisData && FOft != dataStart)
        throw EQor(Format("history data offset %lld, expected %lld", static_cast<long long>(FOft),
                          static_cast<long long>(dataStart)));
      FQor->PostCmd(aLastStep);
    }
    FQor->NotifyPGB(pgPos, HisPos(*f));
  });
}

void TQorProtocol::TakeHisData(TPduView p) {
  TPduView data;
  std::string why;
  // A refused block leaves FOft unchanged and posts no request for the next one.
  if (!pdu::ParseDataBlock(p, data, why)) {
    Log(22140, "RcvHisData refused: " + why, lkDebug);
    return;
  }
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    if (data.empty()) {
      // The last block is in: the file takes its name, replacing a file of that
      // name in one step. A name that cannot be taken ends the download with it.
      Log(26662, Format(TranslateText("history file %d is downloaded.").c_str(), FQor->Fid() + 1), lkInfo);
      if (!f->TakeFinalName()) {
        EndDownload(Format(TranslateText("The downloaded file cannot be saved as %s").c_str(), f->FileName().c_str()));
        return;
      }
      // Set once the file has its final name, so that pgFileDone reports a file already in place.
      FQor->SetStep(qsIdle);
      FQor->NotifyPGB(pgFileDone, 0);
      return;
    }
    f->WriteX(data.data(), static_cast<uint32_t>(data.size()), FOft);
    // Counting follows the write, so the header does not claim rows whose bytes are not in the
    // file yet.
    CountHeldRows(*f);
    FQor->SetTryNum(0);
    FQor->NotifyPGB(pgPos, HisPos(*f));
    // The next block is requested after this one is stored and counted, which keeps the blocks in
    // file order.
    FQor->PostCmd(qsHisData);
  });
}

void TQorProtocol::CountHeldRows(TRecFile& aFile) {
  const int n = aFile.ChanNum();
  const auto start = static_cast<int64_t>(RowOffset(n, 0));
  const auto rowLen = static_cast<int64_t>(RowOffset(n, 1)) - start;
  // A row still incomplete is left out by the integer division: with data starting at 1000, rows
  // of 20 bytes and FOft at 1050, held is 2. The tests guard against a zero row length and an
  // offset still inside the header.
  const int64_t held = rowLen > 0 && FOft > start ? (FOft - start) / rowLen : 0;
  const uint64_t count = std::min<uint64_t>(FAnnounced, static_cast<uint64_t>(held));
  // A block that completes no further row, or comes after the announced count is reached, does not
  // rewrite the record information.
  if (count == FHeldRows) return;
  FHeldRows = count;
  StoreRowCount(aFile, count);
}

int TQorProtocol::ClampPos(double aPos) {
  // NaN and infinity, as a division by a zero length would give, have no meaningful rounded value
  // and become 0. Finite values are limited first, so 1200.0 gives 1000 and 499.5 gives 500.
  if (!std::isfinite(aPos)) return 0;
  return static_cast<int>(std::lround(std::clamp(aPos, 0.0, 1000.0)));
}

}  // namespace qor

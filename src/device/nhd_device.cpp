#include "device/nhd_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"
#include "record/nhd_file.h"

namespace qor {
namespace nhd {

using namespace pdu;

TPdu EnqChanInfo(uint8_t aChan) { return EnqA(qcChanInfo, aChan); }

TPdu EnqData(uint16_t aVersion, int aChanNum) {
  // Version 1 recorders keep one raw register per channel from register $0100;
  // the others one Float4 (two registers) per channel from register 0.
  const int count = aVersion == 0 ? aChanNum * 2 : aChanNum;
  if (count < 0 || count > 0xFFFF) throw ERangeError(Format("register count %d out of range", count));
  TPdu p{0x04, static_cast<uint8_t>(aVersion == 1 ? 1 : 0), 0};
  PutBE16(p, static_cast<uint16_t>(count));
  return p;
}

TPdu EnqSumData() { return EnqA(qcSumData, 0); }
TPdu EnqFileList() { return EnqA(qcFileList, 0); }
TPdu EnqHisUnitInfo(uint8_t aFid) { return EnqA(qcHisUnitInfo, aFid); }

TPdu EnqHisRecInfo(uint8_t aFid, int32_t aBegin, int32_t aEnd) {
  TPdu p = EnqA(qcHisRecInfo, aFid);
  PutLE32(p, aBegin);
  PutLE32(p, aEnd);
  return p;
}

TPdu EnqHisChanInfo(uint8_t aFid, uint8_t aChan) {
  TPdu p = EnqA(qcHisChanInfo, aFid);
  p.push_back(aChan);
  return p;
}

TPdu EnqHisSumData(uint8_t aFid) { return EnqA(qcHisSumData, aFid); }
TPdu EnqHisData(bool aRepeat) { return EnqA(qcHisData, aRepeat ? 1 : 0); }

TLiveFill ClassifyLiveData(TPduView p, uint16_t aVersion, int aCols) {
  if (p.size() < 2) return TLiveFill::Ignore;
  // The byte count is one byte; a recorder of more than 63 (version 0) or 127
  // (version 1) channels sends its low byte, so the count is compared modulo 256.
  if (((p.size() - 2) & 0xFF) != p[1]) return TLiveFill::Ignore;
  const size_t cols = aCols < 0 ? 0 : static_cast<size_t>(aCols);
  if (aVersion == 0 && p.size() == 4 * cols + 2) return TLiveFill::Float4;
  if (aVersion == 1 && p.size() == 2 * cols + 2) return TLiveFill::Raw16;
  return TLiveFill::Unchanged;
}

float Float4(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 |
                        static_cast<uint32_t>(p[0]) << 8 | p[1];
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

float Float4At(TPduView p, int i) { return Float4(p.data() + 2 + 4 * static_cast<size_t>(i)); }

uint16_t Raw16At(TPduView p, int i) { return BE16(p, 2 + 2 * static_cast<size_t>(i)); }

const uint8_t* ChanInfoOf(TPduView p) {
  return p.size() == 4 + kChanInfoSize && IsQorReply(p, qcChanInfo) ? p.data() + 4 : nullptr;
}

bool ParseSumData(TPduView p, int& aCount, const uint8_t*& aAccums, std::string& why) {
  if (p.size() < 4) {
    why = Format("accumulation reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = p[3];
  if (m > kMaxSumAccums) {
    why = Format("accumulation count %zu above %zu", m, kMaxSumAccums);
    return false;
  }
  if (p.size() < 4 + m * kSumAccumSize) {
    why = Format("accumulation count %zu but only %zu bytes", m, p.size() - 4);
    return false;
  }
  aCount = static_cast<int>(m);
  aAccums = p.data() + 4;
  return true;
}

bool ParseFileList(TPduView p, std::vector<TFileTimes>& aFiles, std::string& why) {
  if (p.size() < 4) {
    why = Format("file list reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = p[3];
  if (p.size() < 4 + m * 8) {
    why = Format("file list announces %zu files but carries %zu bytes", m, p.size() - 4);
    return false;
  }
  aFiles.assign(m, {});
  for (size_t i = 0; i < m; ++i) {
    aFiles[i].begin = LE32(p.data() + 4 + 8 * i);
    aFiles[i].end = LE32(p.data() + 8 + 8 * i);
  }
  return true;
}

const uint8_t* HisUnitInfoOf(TPduView p) { return p.size() == 4 + kUnitInfoSize ? p.data() + 4 : nullptr; }
const uint8_t* HisRecInfoOf(TPduView p) { return p.size() == 4 + kRecInfoSize ? p.data() + 4 : nullptr; }
const uint8_t* HisChanInfoOf(TPduView p) { return p.size() == 5 + kChanInfoSize ? p.data() + 5 : nullptr; }

const uint8_t* HisSumDataOf(TPduView p, std::string& why) {
  if (p.size() < 4 + kSumDataSize) {
    why = Format("history accumulation reply of %zu bytes, %zu needed", p.size(), 4 + kSumDataSize);
    return nullptr;
  }
  return p.data() + 4;
}

std::string RecInfoErrorText(int aCode) {
  switch (aCode) {
    case 1: return N_("file id error!");
    case 2: return N_("start time out of range!");
    case 3: return N_("end time out of range!");
    default: return Format("%d", aCode);
  }
}

}  // namespace nhd
}  // namespace qor

// ---- TNhdDevice ----

namespace qor {

namespace {

TDateTime Secs2000ToTime(int32_t aSecs) {
  uint8_t b[4];
  StoreLE<int32_t>(b, aSecs);
  return DecodeSecs2000(b);
}

int32_t TimeToSecs2000(TDateTime aTime) { return pdu::LE32(EncodeSecs2000(aTime).data()); }

}  // namespace

TNhdDevice::TNhdDevice(TQorDevice* aQor, const TUnitInfo& aUnit) : TQorProtocol(aQor) {
  FUnit.SetUnitInfo(aUnit);
  FChans.resize(aUnit.ChanNum);
}

double TNhdDevice::RawToEU(TChPointU* aChPt, int aIdx, uint16_t aValue) const {
  if (aIdx >= 0 && aIdx < static_cast<int>(FChans.size()) && FChans[aIdx]) return FChans[aIdx]->RawToEU(aChPt, aValue);
  if (aChPt) *aChPt = {0, kBreakBit};
  return 0;
}

int TNhdDevice::CalcPos(const TRecFile& aFile, int64_t aNum) const {
  TDevFileInfo cur;
  if (!FQor->CurrentFile(cur)) return 0;
  const int64_t n = aFile.ChanNum();
  const int interval = aFile.UnitInfo().RecInterval;
  // A zero interval counts no data rows; without channels either there is no scale.
  const int64_t rows = interval > 0 ? WholeSecondsBetween(cur.ReadBegin, cur.ReadEnd) / interval : 0;
  const int64_t blocks = rows * n * 2 / 1024;
  if (blocks + n <= 0) return 0;
  return ClampPos(static_cast<double>(aNum) * 970.0 / static_cast<double>(blocks + n));
}

void TNhdDevice::ExecCmd(int aStep) {
  if (!FQor->Active()) return;
  const int c = static_cast<int>(FQor->Idx());
  const auto fid = static_cast<uint8_t>(FQor->Fid());
  switch (aStep) {
    case qsChanInfo:
      FQor->Send(nhd::EnqChanInfo(static_cast<uint8_t>(c)), "EnqC", ChanInfoHint(c));
      break;
    case qsData:
      FQor->Send(nhd::EnqData(FQor->QorVer(), FQor->ChanCount()), "EnqD", TranslateText("Enq Chan Data"));
      break;
    case qsSumData:
      FQor->Send(nhd::EnqSumData(), "EnqRS", TranslateText("Reading accumulation data"));
      break;
    case qsFileList:
      FQor->Send(nhd::EnqFileList(), "HL", TranslateText("Reading history file list"));
      break;
    case qsHisUnitInfo:
      FQor->Send(nhd::EnqHisUnitInfo(fid), "HU", TranslateText("Reading history unit info"));
      break;
    case qsHisRecInfo: {
      TDevFileInfo cur;
      if (!FQor->CurrentFile(cur)) throw EQor(Format("no history file %d", FQor->Fid()));
      FQor->Send(nhd::EnqHisRecInfo(fid, TimeToSecs2000(cur.ReadBegin), TimeToSecs2000(cur.ReadEnd)), "EnqRI",
                 TranslateText("read his rec"));
      break;
    }
    case qsHisChanInfo:
      FQor->Send(nhd::EnqHisChanInfo(fid, static_cast<uint8_t>(c)), "EnqC", ChanInfoHint(c));
      break;
    case qsHisSumData:
      FQor->Send(nhd::EnqHisSumData(fid), "HS", TranslateText("hisSumData"));
      break;
    case qsHisData:
      FQor->Send(nhd::EnqHisData(FQor->TryNum() > 0), "HD", DownloadHint());
      break;
    default:
      Log(9028, Format("exec unexpected step: H%.4X", aStep), lkWarn);
      break;
  }
}

// Live data and accumulation data are what count as sampling again after a timeout.
void TNhdDevice::DoRcvPDU(TPdu& aPDU) {
  if (aPDU.empty()) return;
  const TPduView p(aPDU);
  if (p[0] == 0x04 || p[0] == 0x03) {
    RcvLiveData(p);
    ResumeAfterTimeout(true);
    return;
  }
  DispatchReply(p, "RcvNC", pdu::qcSumData);
}

void TNhdDevice::RcvReply(uint8_t aCmd, TPduView p) {
  switch (aCmd) {
    case pdu::qcChanInfo: RcvChanInfo(p); break;
    case pdu::qcSumData: RcvSumData(p); break;
    case pdu::qcFileList: RcvFileList(p); break;
    case pdu::qcHisUnitInfo: RcvHisUnitInfo(p); break;
    case pdu::qcHisRecInfo: RcvHisRecInfo(p); break;
    case pdu::qcHisChanInfo: RcvHisChanInfo(p); break;
    case pdu::qcHisSumData: RcvHisSumData(p); break;
    case pdu::qcHisData: RcvHisData(p); break;
    default: break;  // the heartbeat's reply among others
  }
}

void TNhdDevice::RcvLiveData(TPduView p) {
  TDataBlock* slot = FQor->DataSlot();
  if (!slot) return;  // the channel descriptions are not in yet
  const int cols = slot->ColCount();
  const nhd::TLiveFill fill = nhd::ClassifyLiveData(p, FQor->QorVer(), cols);
  if (fill == nhd::TLiveFill::Ignore) return;
  TChRow* row = slot->ChRow(0);
  if (fill == nhd::TLiveFill::Float4) {
    for (int i = 0; i < cols; ++i) row->cp[i] = {nhd::Float4At(p, i), 0};
  } else if (fill == nhd::TLiveFill::Raw16) {
    for (int i = 0; i < cols; ++i) RawToEU(&row->cp[i], i, nhd::Raw16At(p, i));
  }
  // A reply of the right byte count but the wrong size still publishes the slot.
  FQor->PublishSample();
}

void TNhdDevice::RcvChanInfo(TPduView p) {
  const uint8_t* info = nhd::ChanInfoOf(p);
  const int64_t idx = FQor->Idx();
  if (!info || idx < 0 || idx >= static_cast<int64_t>(FChans.size())) {
    Log(22133, "RcvChanInfo Error.", lkError);
    return;
  }
  const TChanInfo ci = DecodeChanInfo(info);
  const int i = static_cast<int>(idx);
  FChans[i] = std::make_unique<TNhdChan>(ci, &FUnit);
  FQor->KeepChannel(i, std::make_unique<TNhdChan>(ci, nullptr));
  FQor->WithRealFile([i, ci](TRecFile& f) { f.SetChanInfo(i, ci); });
  FQor->NotifyPGB(pgPos, i + 1);
  Log(26696, Format("elapsed %f, get chan info[%d]", ElapsedMs(FQor->SendTick()), i), lkInfo);
  FQor->SetIdx(i + 1);
  FQor->SetTryNum(0);
  if (i + 1 == FQor->ChanCount()) {
    FQor->CreateRing();
    FQor->NotifyPGB(pgShow, 0);
  }
}

void TNhdDevice::RcvSumData(TPduView p) {
  int count = 0;
  const uint8_t* accums = nullptr;
  std::string why;
  if (!nhd::ParseSumData(p, count, accums, why)) {
    Log(22136, "RcvSumData refused: " + why, lkWarn);
    return;
  }
  TSumData sum{};
  sum.SumTime = EncodeTimeMark(Now());
  sum.SumNum = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    sum.Accums[i].Flow = LoadLE<float>(accums + 8 * i);
    sum.Accums[i].Therm = LoadLE<float>(accums + 8 * i + 4);
  }
  FQor->WithRealFile([sum](TRecFile& f) {
    if (auto* nhdFile = dynamic_cast<TNhdFile*>(&f)) nhdFile->SetSumData(sum);
  });
}

void TNhdDevice::RcvFileList(TPduView p) {
  std::vector<nhd::TFileTimes> times;
  std::string why;
  if (!nhd::ParseFileList(p, times, why)) {
    Log(22138, "RcvFileList refused: " + why, lkWarn);
    return;
  }
  // History files are downloaded in the recorder's own kind (their data blocks are
  // in its layout), so that kind names their extension.
  FQor->SetFileKind(1);
  std::vector<TDevFileInfo> files(times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    TDevFileInfo& f = files[i];
    f.FileBegin = f.ReadBegin = Secs2000ToTime(times[i].begin);
    f.FileEnd = f.ReadEnd = Secs2000ToTime(times[i].end);
    f.SaveFile = Format("HistData%zu%s", i, FQor->FileExt().c_str());
  }
  FQor->SetFiles(std::move(files));
  FQor->SetStep(qsIdle);
  FQor->NotifyPGB(pgFileList, 0);
}

void TNhdDevice::RcvHisUnitInfo(TPduView p) { TakeHisUnitInfo(nhd::HisUnitInfoOf(p), p.size()); }

// NHD progress marks fixed points of the header: 10 once the unit information is in.
int TNhdDevice::StartHisProgress(const uint8_t*) { return 10; }

void TNhdDevice::RcvHisRecInfo(TPduView p) {
  const uint8_t* info = nhd::HisRecInfoOf(p);
  if (!info) {
    RecInfoRefused(p, nhd::RecInfoErrorText);
    return;
  }
  FHisRec = DecodeRecInfo(info);
  FAnnounced = FHisRec.RecCount;
  // No row is counted before it is written.
  FHisRec.RecCount = 0;
  if (!StoreInHisFile([&](TRecFile& f) { f.SetRecInfo(FHisRec); })) return;
  FQor->NotifyPGB(pgPos, 20);
  FQor->PostCmd(qsHisChanInfo);
}

void TNhdDevice::RcvHisChanInfo(TPduView p) {
  const uint8_t* info = nhd::HisChanInfoOf(p);
  if (!info) {
    Log(22150, Format("RcvHisChanInfo Error: %zu bytes", p.size()), lkError);
    return;
  }
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    const int64_t idx = FQor->Idx();
    const int count = f->ChanNum();
    if (idx < 0 || idx >= count) {
      Log(22150, Format("RcvHisChanInfo Error: channel %lld of %d", static_cast<long long>(idx), count), lkError);
        return;
    }
    f->SetChanInfo(static_cast<int>(idx), DecodeChanInfo(info));
    Log(26660, Format("elapsed %fms, get chan info[%lld]", ElapsedMs(FQor->SendTick()), static_cast<long long>(idx)),
        lkInfo);
    FQor->SetIdx(idx + 1);
    FQor->SetTryNum(0);
    FQor->PostCmd(idx + 1 < count ? qsHisChanInfo : qsHisSumData);
    FQor->NotifyPGB(pgPos, CalcPos(*f, idx + 1) + 20);
  });
}

void TNhdDevice::RcvHisSumData(TPduView p) {
  std::string why;
  const uint8_t* sum = nhd::HisSumDataOf(p, why);
  if (!sum) {
    Log(22139, "RcvHisSumData refused: " + why, lkWarn);
    return;
  }
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    if (auto* nhdFile = dynamic_cast<TNhdFile*>(f)) nhdFile->SetSumData(DecodeSumData(sum));
    FQor->NotifyPGB(pgPos, CalcPos(*f, FQor->Idx()) + 30);
    FQor->SetIdx(static_cast<int64_t>(TNhdFile::RowOffset(f->ChanNum(), 0)));
    FQor->PostCmd(qsHisData);
  });
}

void TNhdDevice::RcvHisData(TPduView p) {
  TPduView data;
  std::string why;
  if (!pdu::ParseDataBlock(p, data, why)) {
    Log(22140, "RcvHisData refused: " + why, lkWarn);
    return;
  }
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    if (data.empty()) {
      Log(26662, Format("his file %d is finished.", FQor->Fid()), lkInfo);
      f->TakeFinalName();
      FQor->SetStep(qsIdle);
      FQor->NotifyPGB(pgFileDone, 0);
    } else {
      int64_t offset = FQor->Idx();
      f->WriteX(data.data(), static_cast<uint32_t>(data.size()), offset);
      CountHeldRows(*f, offset);
      FQor->SetIdx(offset);
      FQor->SetTryNum(0);
      const int n = f->ChanNum();
      const auto dataStart = static_cast<int64_t>(TNhdFile::RowOffset(n, 0));
      FQor->NotifyPGB(pgPos, CalcPos(*f, n + (offset - dataStart) / 1024) + 20);
      FQor->PostCmd(qsHisData);
    }
  });
  Log(26707, Format("elapsed %fms, rcv his data.", ElapsedMs(FQor->SendTick())), lkInfo);
}

void TNhdDevice::CountHeldRows(TRecFile& aFile, int64_t aEnd) {
  const int n = aFile.ChanNum();
  const auto start = static_cast<int64_t>(TNhdFile::RowOffset(n, 0));
  const int64_t rowLen = 2LL * n;
  const int64_t held = rowLen > 0 && aEnd > start ? (aEnd - start) / rowLen : 0;
  const auto count = static_cast<uint32_t>(std::min<int64_t>(FAnnounced, held));
  if (count == FHisRec.RecCount) return;
  FHisRec.RecCount = count;
  aFile.SetRecInfo(FHisRec);
  aFile.TakeFinalName();
}

}  // namespace qor

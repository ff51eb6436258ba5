// TQorProtocol: what the protocol objects of both recorder kinds share (linker
// thread).
#include "device/qor_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/i18n.h"
#include "core/sys_event.h"
#include "core/text.h"
#include "device/qor_device.h"

namespace qor {

// ---- TQorProtocol (linker thread) ----

int64_t WholeSecondsBetween(TDateTime aFrom, TDateTime aTo) {
  return std::llabs(std::llround((aTo - aFrom) * kMsPerDay)) / 1000;
}

void TQorProtocol::Log(int aId, const std::string& aMsg, TLogKind aKind) const {
  AppLog(aId, ClassName(), aMsg, aKind);
}

void TQorProtocol::DispatchReply(TPduView p, const char* aNoticeTag, uint8_t aSamplingCmd) {
  if (p.size() < 3 || p[0] != pdu::kQorFn) return;
  const uint8_t cmd = p[2];
  try {
    RcvReply(cmd, p);
  } catch (const std::exception& e) {
    const std::string text = Format("%s[%d]: %s", aNoticeTag, cmd, e.what());
    Log(22134, text, lkError);
    FQor->ShowNotice(text);
  }
  ResumeAfterTimeout(cmd == aSamplingCmd);
}

void TQorProtocol::ResumeAfterTimeout(bool aSampling) {
  if (FQor->State() != dsTimeout) return;
  // The recorder answers again: its failed sends are forgotten, or the request
  // that timed out would never be made again.
  FQor->SetTryNum(0);
  FQor->PostEvt(aSampling ? qeSampling : qeSync);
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
    Log(22139, Format("RcvHisUnitInfo refused: %zu bytes", aSize), lkWarn);
    return;
  }
  if (!StoreInHisFile([&](TRecFile& f) { f.SetUnitInfo(DecodeUnitInfo(aUnit)); })) return;
  FQor->NotifyPGB(pgMax, 1000);
  FQor->NotifyPGB(pgPos, StartHisProgress(aUnit));
  Log(26659,
      Format("get unit info elapsed %fms, chan num=%d", ElapsedMs(FQor->SendTick()), pdu::UnitChanNum(aUnit)),
      lkInfo);
  FQor->SetIdx(0);
  FQor->PostCmd(qsHisRecInfo);
}

void TQorProtocol::RecInfoRefused(TPduView p, std::string (*aTextOf)(int)) {
  const int code = pdu::RecInfoErrorCode(p);
  if (code < 0) {
    Log(22139, Format("RcvHisRecInfo refused: %zu bytes", p.size()), lkWarn);
    return;
  }
  EndDownload(TranslateText("history record info: ") + TranslateText(aTextOf(code)));
}

bool TQorProtocol::StoreInHisFile(const std::function<void(TRecFile&)>& aStore) {
  bool stored = false;
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    aStore(*f);
    stored = true;
  });
  return stored;
}

std::string TQorProtocol::ChanInfoHint(int aIdx) {
  return Format(TranslateText("Reading channel[%d] infomation").c_str(), aIdx);
}

std::string TQorProtocol::DownloadHint() const {
  TDevFileInfo cur;
  FQor->CurrentFile(cur);
  return TranslateText("Downloading: ") + cur.SaveFile;
}

int TQorProtocol::ClampPos(double aPos) {
  if (!std::isfinite(aPos)) return 0;
  return static_cast<int>(std::lround(std::clamp(aPos, 0.0, 1000.0)));
}

}  // namespace qor

// TQorProtocol, the protocol object of one recorder kind (TNhdDevice, TUhdDevice):
// it builds the kind's requests and decodes its replies for the acquisition that
// owns it, on the port's linker thread. What both kinds do alike lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app_log.h"
#include "core/datetime.h"
#include "device/pdu.h"

namespace qor {

class TQorDevice;
class TRecFile;

// Whole seconds between two times, whichever comes first.
int64_t WholeSecondsBetween(TDateTime aFrom, TDateTime aTo);

// The protocol object of one recorder kind (TNhdDevice, TUhdDevice). Linker thread.
class TQorProtocol {
 public:
  explicit TQorProtocol(TQorDevice* aQor) : FQor(aQor) {}
  virtual ~TQorProtocol() = default;
  TQorProtocol(const TQorProtocol&) = delete;
  TQorProtocol& operator=(const TQorProtocol&) = delete;

  virtual void ExecCmd(int aStep) = 0;
  virtual void DoRcvPDU(TPdu& aPDU) = 0;
  virtual const char* ClassName() const = 0;

 protected:
  // The kind's handling of a private-function reply carrying command aCmd.
  virtual void RcvReply(uint8_t aCmd, TPduView p) = 0;
  // Hands a private-function reply to RcvReply. A reply whose handling fails is
  // logged and shown as "<aNoticeTag>[cmd]: reason"; after a timeout any reply
  // resumes the acquisition (ResumeAfterTimeout), as sampling when it carries
  // aSamplingCmd.
  void DispatchReply(TPduView p, const char* aNoticeTag, uint8_t aSamplingCmd);
  // A reply after a timeout: sampling again (aSampling) or synchronising again.
  void ResumeAfterTimeout(bool aSampling);
  // The recorder refused the download: aText is shown and the download ends.
  void EndDownload(const std::string& aText);
  // The unit information of a history file (null: a refused reply of aSize bytes):
  // stored in the file being downloaded, the progress scale started, and the record
  // information asked for.
  void TakeHisUnitInfo(const uint8_t* aUnit, size_t aSize);
  // Starts the kind's progress scale of a history file from its unit information;
  // returns the first position.
  virtual int StartHisProgress(const uint8_t* aUnit) = 0;
  // A record-information reply that carries no record: the recorder's error code
  // ends the download with its text (aTextOf); anything else is refused.
  void RecInfoRefused(TPduView p, std::string (*aTextOf)(int));
  // Runs aStore on the history file being downloaded; false when none is open.
  bool StoreInHisFile(const std::function<void(TRecFile&)>& aStore);
  void Log(int aId, const std::string& aMsg, TLogKind aKind) const;
  // Progress position of a download, within 0..1000.
  static int ClampPos(double aPos);
  // Hints of the requests both kinds make: a channel description, a data block of
  // the file being downloaded.
  static std::string ChanInfoHint(int aIdx);
  std::string DownloadHint() const;

  TQorDevice* FQor;
  int64_t FOft = 0;
  double FCoef = 0;
};

}  // namespace qor

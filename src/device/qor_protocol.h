// TQorProtocol, the protocol object of one recorder kind (TNhdDevice, TUhdDevice):
// it builds the kind's requests and decodes its replies for the acquisition that
// owns it, on the port's linker thread. What both kinds do alike lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "core/datetime.h"
#include "device/download.h"
#include "device/pdu.h"

namespace qor {

class TQorDevice;
class TRecChan;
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
  // ---- requests ----
  // Sends the request of aStep, logged as aLogCmd, with the hint both kinds show
  // for that step; nothing while the acquisition is not active.
  void SendStep(int aStep, const TPdu& aPDU, const char* aLogCmd);
  // The download's current file (its read range), or EQor when Fid names none.
  TDevFileInfo CurrentFileOrThrow() const;
  void UnexpectedStep(int aStep) const;

  // ---- replies ----
  // The kind's handling of a private-function reply carrying command aCmd.
  virtual void RcvReply(uint8_t aCmd, TPduView p) = 0;
  // Hands a private-function reply to RcvReply. A reply whose handling fails is
  // logged and shown as "<aNoticeTag>[cmd]: reason"; after a timeout any reply
  // resumes the acquisition (ResumeAfterTimeout), as sampling when it carries
  // aSamplingCmd, except a refused live data reply (RefuseLiveData).
  void DispatchReply(TPduView p, const char* aNoticeTag, uint8_t aSamplingCmd);
  // A reply after a timeout: sampling again (aSampling) or synchronising again.
  void ResumeAfterTimeout(bool aSampling);
  // A live data reply that does not fit the channel table (a recorder that changed
  // its table, a second recorder at the same address): the slot is not published,
  // the reason aWhy is logged, and the reply is a failed try of the request:
  // retried, then the break action (TQorDevice::RefuseSample).
  void RefuseLiveData(const std::string& aWhy);
  // A live channel description, channel aIdx of the table: aFill is kept for the
  // break actions' fill values and aStore puts it in the real-data file; after the
  // last one the ring is made. aLogFmt: the kind's log text (elapsed ms, index).
  void TakeChanInfo(int aIdx, std::unique_ptr<TRecChan> aFill, std::function<void(TRecFile&)> aStore,
                    const char* aLogFmt);

  // ---- history download ----
  struct TFileSpan {
    TDateTime Begin = 0, End = 0;
  };
  // The recorder's file list: one file per span, saved by default as
  // "HistData<index><aExt>"; the list is shown and the acquisition waits.
  void TakeFileList(const std::vector<TFileSpan>& aSpans, const std::string& aExt);
  // The recorder refused the download: aText is shown and the download ends.
  void EndDownload(const std::string& aText);
  // The unit information of a history file (null: a refused reply of aSize bytes):
  // stored in the file being downloaded, the progress scale started, and the record
  // information asked for.
  void TakeHisUnitInfo(const uint8_t* aUnit, size_t aSize);
  // Starts the kind's progress scale of a history file from its unit information;
  // returns the first position.
  virtual int StartHisProgress(const uint8_t* aUnit) = 0;
  // The record information has been decoded by the kind (the recorder announces
  // aAnnounced rows): stored with no row counted yet, then the channel descriptions
  // are asked for.
  void TakeHisRecInfo(uint64_t aAnnounced);
  // A record-information reply that carries no record: the recorder's error code
  // ends the download with its text (aTextOf); anything else is refused.
  void RecInfoRefused(TPduView p, std::string (*aTextOf)(int));
  // History channel description aIdx: aStore puts it in the history file; the next
  // one is asked for, after the last aLastStep (the data itself, or what comes
  // between). aLogFmt: the kind's log text (elapsed ms, index).
  void TakeHisChanInfo(int64_t aIdx, const std::function<void(TRecFile&, int)>& aStore, const char* aLogFmt,
                       int aLastStep);
  // History data block (command 9): written at FOft; the empty block completes the file.
  void TakeHisData(TPduView p);
  // Runs aStore on the history file being downloaded; false when none is open.
  bool StoreInHisFile(const std::function<void(TRecFile&)>& aStore);
  // The kind's layout: where row aRow of a file of aChanNum channels starts.
  virtual uint64_t RowOffset(int aChanNum, int64_t aRow) const = 0;
  // The kind's record information, stored with aCount rows counted.
  virtual void StoreRowCount(TRecFile& aFile, uint64_t aCount) = 0;
  // The kind's progress position of the download now, within 0..1000.
  virtual int HisPos(const TRecFile& aFile) const = 0;

  void Log(int aId, const std::string& aMsg, TLogKind aKind) const;
  // Progress position of a download, within 0..1000.
  static int ClampPos(double aPos);

  TQorDevice* FQor;
  // The file offset of the next byte a download writes (both kinds: the header's
  // parts as they come in, then the data).
  int64_t FOft = 0;
  double FCoef = 0;
  // Set by RefuseLiveData while one reply is handled: that reply ends no timeout.
  bool FRefused = false;

 private:
  // The header counts the complete rows written so far (up to FOft), at most as
  // many as the recorder announced: a download that ends early leaves a file that
  // claims no row it lacks.
  void CountHeldRows(TRecFile& aFile);

  uint64_t FAnnounced = 0;
  uint64_t FHeldRows = 0;
};

}  // namespace qor

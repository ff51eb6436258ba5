/*
 * Turns the steps of a UHD acquisition into request PDUs and decodes the replies into channel
 * descriptions, live samples and history files. ExecCmd sends the request of one step; an incoming
 * PDU goes through DoRcvPDU to the base's dispatch, and RcvReply picks the handler by command. The
 * functions in `uhd` check and decode bytes without touching device state, while the handlers pass
 * the results to FQor or the base. A download relies on order: the unit information sets the
 * progress scale, and the record information is kept in FHisRec until the row count is stored.
 */
#include "device/uhd_device.h"

#include <algorithm>
#include <cstring>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/text.h"
#include "record/uhd_file.h"

namespace qor {
namespace uhd {

using namespace pdu;

// The index lands in bytes 3..4, high byte first: index 258 is sent as 01 02.
static TPdu EnqIdx(uint8_t aCmd, uint16_t aIdx) {
  TPdu p{kQorFn, kQorSub, aCmd};
  PutBE16(p, aIdx);
  return p;
}

TPdu EnqChanInfo(uint16_t aChan) { return EnqIdx(qcChanInfo, aChan); }
TPdu EnqData() { return EnqA(qcLiveData, 0); }
TPdu EnqHisUnitInfo(uint16_t aFid) { return EnqIdx(qcHisUnitInfo, aFid); }

// Byte orders are mixed here: the file index is big-endian, but both times follow as little-endian
// 64-bit values.
TPdu EnqHisRecInfo(uint16_t aFid, uint64_t aBegin, uint64_t aEnd) {
  TPdu p = EnqIdx(qcHisRecInfo, aFid);
  PutLE64(p, aBegin);
  PutLE64(p, aEnd);
  return p;
}

TPdu EnqHisChanInfo(uint16_t aFid, uint16_t aChan) {
  TPdu p = EnqIdx(qcHisChanInfo, aFid);
  PutBE16(p, aChan);
  return p;
}

bool ParseChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo) {
  // The length is tested first, so the reads below stay inside the reply. On success aInfo points
  // into p and is valid only as long as its bytes are.
  if (p.size() != 5 + kChanInfoSize || !IsQorReply(p, qcChanInfo)) return false;
  aChan = BE16(p, 3);
  aInfo = p.data() + 5;
  return true;
}

bool CheckLiveData(TPduView p, int aCols, std::string& why) {
  // A negative column count is taken as 0; cast directly to size_t it would become a huge length.
  const size_t need = 4 + kPoint10Size * static_cast<size_t>(aCols < 0 ? 0 : aCols);
  // A longer reply is of another channel table too (a recorder whose table changed,
  // another recorder at the address): its first points are not these channels'.
  if (p.size() != need) {
    why = Format("live data of %zu bytes, %zu for %d channels", p.size(), need, aCols);
    return false;
  }
  return true;
}

// Nothing is bounds-checked here: call CheckLiveData first and keep i below the column count it
// accepted.
TPoint10 Point10At(TPduView p, int i) {
  const uint8_t* q = p.data() + 4 + kPoint10Size * static_cast<size_t>(i);
  TPoint10 pt;
  // The value is assembled from its little-endian bytes and then copied bitwise, so neither the
  // host's byte order nor the alignment of q matters.
  const uint64_t bits = LE64(q);
  std::memcpy(&pt.value, &bits, sizeof pt.value);
  pt.status = static_cast<uint16_t>(q[8] | q[9] << 8);
  return pt;
}

bool ParseFileList(TPduView p, uint8_t& aBatch, std::vector<TFileTimes>& aFiles, std::string& why) {
  if (p.size() < 6) {
    why = Format("file list reply of %zu bytes has no count", p.size());
    return false;
  }
  const size_t m = BE16(p, 4);
  // Only whole 16-byte entries count, and surplus bytes are accepted. With m = 2, a reply of 38
  // bytes passes (32 / 16 = 2) and one of 37 is refused (31 / 16 = 1).
  if ((p.size() - 6) / 16 < m) {
    why = Format("file list announces %zu files but carries %zu bytes", m, p.size() - 6);
    return false;
  }
  // The outputs are written only after both checks, so a refused reply leaves the caller's batch
  // and list as they were.
  aBatch = p[3];
  aFiles.assign(m, {});
  for (size_t i = 0; i < m; ++i) {
    aFiles[i].begin = LE64(p.data() + 6 + 16 * i);
    aFiles[i].end = LE64(p.data() + 14 + 16 * i);
  }
  return true;
}

// Length is the only test in these two; the command has already been matched by RcvReply. Null
// tells the caller that the reply has another form, such as a short error reply.
const uint8_t* HisUnitInfoOf(TPduView p) { return p.size() == 5 + kUnitInfoSize ? p.data() + 5 : nullptr; }
const uint8_t* HisRecInfoOf(TPduView p) { return p.size() == 5 + kRecInfoSize ? p.data() + 5 : nullptr; }

bool ParseHisChanInfo(TPduView p, uint16_t& aChan, const uint8_t*& aInfo) {
  if (p.size() != 7 + kChanInfoSize) return false;
  aChan = BE16(p, 5);
  aInfo = p.data() + 7;
  return true;
}

std::string RecInfoErrorText(int aCode) {
  switch (aCode) {
    case 1: return N_("file id error!");
    case 2: return N_("start time out of range!");
    case 3: return N_("end time out of range!");
    case 4: return N_("start time is after than end time!");
    default: return Format("%d", aCode);
  }
}

int64_t ExpectedFileSize(int64_t aSeconds, int aInterval, int aChanNum) {
  // A zero interval or a reversed range counts no rows: the size is the header's,
  // never 0, so the progress scale derived from it is always defined.
  const int64_t rows = aInterval > 0 && aSeconds > 0 ? aSeconds / aInterval : 0;
  // The offset of the row after the last one is the file's size. A partial interval adds no row:
  // 10 seconds at 3 seconds per row give 3 rows.
  return static_cast<int64_t>(TUhdFile::RowOffset(aChanNum, rows));
}

}  // namespace uhd
}  // namespace qor

// ---- TUhdDevice ----

namespace qor {

namespace {

TDateTime UnixMsToTime(uint64_t aMs) {
  uint8_t b[8];
  StoreLE<uint64_t>(b, aMs);
  return DecodeUnixMs(b);
}

uint64_t TimeToUnixMs(TDateTime aTime) { return pdu::LE64(EncodeUnixMs(aTime).data()); }

}  // namespace

// FCoef is a thousandth of the expected size, so the quotient is already in thousandths: 2,000,000
// expected bytes give FCoef 2000, and an offset of 500,000 gives 250. Without a scale the position
// is 0.
int TUhdDevice::Position() const { return FCoef > 0 ? ClampPos(static_cast<double>(FOft) / FCoef) : 0; }

int TUhdDevice::HisPos(const TRecFile&) const { return Position(); }

void TUhdDevice::ExecCmd(int aStep) {
  const auto c = static_cast<uint16_t>(FQor->Idx());
  const auto fid = static_cast<uint16_t>(FQor->Fid());
  switch (aStep) {
    case qsChanInfo: SendStep(aStep, uhd::EnqChanInfo(c), "EnqC"); break;
    case qsData: SendStep(aStep, uhd::EnqData(), "EnqD"); break;
    case qsSumData:
      // UHD recorders keep no accumulation data.
      FQor->PostCmd(qsData);
      break;
    case qsFileList: SendStep(aStep, uhd::EnqFileList(), "HL"); break;
    case qsHisUnitInfo: SendStep(aStep, uhd::EnqHisUnitInfo(fid), "HU"); break;
    case qsHisRecInfo: {
      // The range asked for is the current file's ReadBegin to ReadEnd, so both must be set before
      // this step runs.
      const TDevFileInfo cur = CurrentFileOrThrow();
      SendStep(aStep, uhd::EnqHisRecInfo(fid, TimeToUnixMs(cur.ReadBegin), TimeToUnixMs(cur.ReadEnd)), "EnqRI");
      break;
    }
    case qsHisChanInfo: SendStep(aStep, uhd::EnqHisChanInfo(fid, c), "EnqHC"); break;
    case qsHisData: SendStep(aStep, uhd::EnqHisData(FQor->TryNum() > 0), "HD"); break;
    default: UnexpectedStep(aStep); break;
  }
}

// Live data is what counts as sampling again after a timeout.
void TUhdDevice::DoRcvPDU(TPdu& aPDU) { DispatchReply(aPDU, "RcvUC", pdu::qcLiveData); }

void TUhdDevice::RcvReply(uint8_t aCmd, TPduView p) {
  switch (aCmd) {
    case pdu::qcChanInfo: RcvChanInfo(p); break;
    case pdu::qcFileList: RcvFileList(p); break;
    // A reply of the wrong length is passed on as null together with its real size, which leaves
    // the refusal to TakeHisUnitInfo.
    case pdu::qcHisUnitInfo: TakeHisUnitInfo(uhd::HisUnitInfoOf(p), p.size()); break;
    case pdu::qcHisRecInfo: RcvHisRecInfo(p); break;
    case pdu::qcHisChanInfo: RcvHisChanInfo(p); break;
    case pdu::qcHisData: TakeHisData(p); break;
    case pdu::qcLiveData: RcvLiveData(p); break;
    default: break;  // the heartbeat's reply among others
  }
}

void TUhdDevice::RcvChanInfo(TPduView p) {
  uint16_t idx = 0;
  const uint8_t* info = nullptr;
  if (!uhd::ParseChanInfo(p, idx, info)) {
    Log(22133, "RcvChanInfoU Error.", lkError);
    return;
  }
  // The index comes from the recorder, so it is checked against the channel count before it
  // becomes the current index.
  if (idx >= FQor->ChanCount()) {
    Log(22133, Format("RcvChanInfoU Error: channel %d of %d", idx, FQor->ChanCount()), lkError);
    return;
  }
  FQor->SetIdx(idx);
  // Decoded into a value that the lambda copies, so the callback does not depend on the reply's
  // buffer.
  const TChanInfoU ci = DecodeChanInfoU(info);
  TakeChanInfo(
      idx, std::make_unique<TUhdChan>(ci, nullptr), [idx, ci](TRecFile& f) { f.SetChanInfoU(idx, ci); },
      "elapsed %fms, get chan info[%d]");
}

void TUhdDevice::RcvLiveData(TPduView p) {
  TDataBlock* slot = FQor->DataSlot();
  if (!slot) return;  // the channel descriptions are not in yet
  const int cols = slot->ColCount();
  std::string why;
  if (!uhd::CheckLiveData(p, cols, why)) {
    RefuseLiveData(why);
    return;
  }
  // The length has been accepted for all columns by now, so a refused reply never leaves a
  // half-written row. The sample is published only once the row is complete.
  TChRow* row = slot->ChRow(0);
  for (int i = 0; i < cols; ++i) {
    const uhd::TPoint10 pt = uhd::Point10At(p, i);
    row->cp[i] = {pt.value, pt.status};
  }
  FQor->PublishSample();
}

void TUhdDevice::RcvFileList(TPduView p) {
  uint8_t batch = 0;
  std::vector<uhd::TFileTimes> times;
  std::string why;
  if (!uhd::ParseFileList(p, batch, times, why)) {
    Log(22138, "RcvFileList refused: " + why, lkDebug);
    return;
  }
  // The file kind and batch change only after the list has parsed; a refused list keeps the
  // earlier ones.
  FQor->SetFileKind(FQor->DevKind());
  FBatch = batch;
  std::vector<TFileSpan> spans;
  spans.reserve(times.size());
  for (const uhd::TFileTimes& t : times) spans.push_back({UnixMsToTime(t.begin), UnixMsToTime(t.end)});
  TakeFileList(spans, ".uhd");
}

// UHD progress follows the bytes written against the size the read range should give.
int TUhdDevice::StartHisProgress(const uint8_t* aUnit) {
  TDevFileInfo cur;
  FQor->CurrentFile(cur);
  const int64_t size = uhd::ExpectedFileSize(WholeSecondsBetween(cur.ReadBegin, cur.ReadEnd),
                                             pdu::UnitRecInterval(aUnit), pdu::UnitChanNum(aUnit));
  // Dividing as a double keeps the fraction; integer division would distort the scale for small
  // files.
  FCoef = static_cast<double>(size) / 1000.0;
  return Position();
}

void TUhdDevice::RcvHisRecInfo(TPduView p) {
  const uint8_t* info = uhd::HisRecInfoOf(p);
  if (!info) {
    RecInfoRefused(p, uhd::RecInfoErrorText);
    return;
  }
  // The whole record is kept because StoreRowCount later writes it to the file with only the count
  // replaced.
  FHisRec = DecodeRecInfoU(info);
  TakeHisRecInfo(FHisRec.RecCount);
}

void TUhdDevice::RcvHisChanInfo(TPduView p) {
  uint16_t idx = 0;
  const uint8_t* info = nullptr;
  // A description of another channel than the one asked for changes nothing: the
  // request is made again.
  if (!uhd::ParseHisChanInfo(p, idx, info) || idx != FQor->Idx()) {
    Log(22150, "RcvHisChanInfo Error.", lkError);
    return;
  }
  // The data follows the descriptions directly.
  TakeHisChanInfo(
      idx, [info](TRecFile& f, int i) { f.SetChanInfoU(i, DecodeChanInfoU(info)); },
      "elapsed %fms, get hischan info[%d]", qsHisData);
}

// The same layout formula as in ExpectedFileSize, so row positions and the progress scale agree.
uint64_t TUhdDevice::RowOffset(int aChanNum, int64_t aRow) const { return TUhdFile::RowOffset(aChanNum, aRow); }

// Needs the record information received earlier: all fields but RecCount go to the file as the
// recorder sent them.
void TUhdDevice::StoreRowCount(TRecFile& aFile, uint64_t aCount) {
  FHisRec.RecCount = aCount;
  aFile.SetRecInfoU(FHisRec);
}

}  // namespace qor

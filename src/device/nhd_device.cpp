/*
 * Builds the requests for an NHD recorder, checks and decodes its replies, and turns both into the
 * steps of an acquisition. ExecCmd sends the request of a step; DoRcvPDU takes live data itself
 * and passes other replies on, to be sorted by command in RcvReply. The functions in qor::nhd hold
 * no state, and the pointers they return lead into the reply, so they last no longer than it does.
 * In a download the header parts come first, the accumulation data then sets FOft, and only after
 * that are data blocks requested.
 */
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
  // The request has 16 bits for the count; without this check the cast below would drop the high
  // bits and ask for too few registers.
  if (count < 0 || count > 0xFFFF) throw ERangeError(Format("register count %d out of range", count));
  // For 8 channels, version 0 asks for 16 registers with 04 00 00 00 10, and version 1 for 8 with
  // 04 01 00 00 08.
  TPdu p{0x04, static_cast<uint8_t>(aVersion == 1 ? 1 : 0), 0};
  PutBE16(p, static_cast<uint16_t>(count));
  return p;
}

TPdu EnqSumData() { return EnqA(qcSumData, 0); }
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

// Tests the reply against its own byte count first and only then against the channel table, so an
// inconsistent reply is told apart from an intact one of another size. For 64 channels of version
// 0 the reply has 258 bytes: 256 of data, whose count byte is 0, and 4 * 64 + 2 matches Float4.
TLiveFill ClassifyLiveData(TPduView p, uint16_t aVersion, int aCols) {
  if (p.size() < 2) return TLiveFill::Ignore;
  // The byte count is one byte; a recorder of more than 63 (version 0) or 127
  // (version 1) channels sends its low byte, so the count is compared modulo 256.
  if (((p.size() - 2) & 0xFF) != p[1]) return TLiveFill::Ignore;
  const size_t cols = aCols < 0 ? 0 : static_cast<size_t>(aCols);
  if (aVersion == 0 && p.size() == 4 * cols + 2) return TLiveFill::Float4;
  if (aVersion == 1 && p.size() == 2 * cols + 2) return TLiveFill::Raw16;
  return TLiveFill::OtherTable;
}

// The low 16-bit word arrives first, each word high byte first: 00 00 3F 80 gives 0x3F800000,
// which is 1.0. Copying the bits with memcpy avoids reading an integer through a float pointer,
// which the language leaves undefined.
float Float4(const uint8_t* p) {
  const uint32_t bits =
      static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[0]) << 8 | p[1];
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Does no bounds check: call it only after ClassifyLiveData returned Float4 for a column count
// above i. The 2 skips function code and byte count.
float Float4At(TPduView p, int i) { return Float4(p.data() + 2 + 4 * static_cast<size_t>(i)); }

uint16_t Raw16At(TPduView p, int i) { return BE16(p, 2 + 2 * static_cast<size_t>(i)); }

const uint8_t* ChanInfoOf(TPduView p) {
  return p.size() == 4 + kChanInfoSize && IsQorReply(p, qcChanInfo) ? p.data() + 4 : nullptr;
}

// Writes the outputs only on success. Longer replies pass: with m = 60 at 8 bytes each, 484 bytes
// are enough. aAccums points into p.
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
  // Checked before the loop reads an entry: three files need 28 bytes, with the last one's start
  // at byte 20 and its end at 24.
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

// These three test the length alone; the command has to be matched beforehand, as the switch in
// RcvReply does.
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
  // The slots start empty, and RawToEU reports a break for them until RcvChanInfo fills them one
  // by one.
  FChans.resize(aUnit.ChanNum);
}

double TNhdDevice::RawToEU(TChPointU* aChPt, int aIdx, uint16_t aValue) const {
  if (aIdx >= 0 && aIdx < static_cast<int>(FChans.size()) && FChans[aIdx]) return FChans[aIdx]->RawToEU(aChPt, aValue);
  if (aChPt) *aChPt = {0, kBreakBit};
  return 0;
}

// Scales the work done to 970 positions, leaving room for the fixed offset its callers add. An
// hour at interval 1 with 8 channels is 3600 rows of 16 bytes, or 56 whole blocks; with the 8
// descriptions that makes 64 units, so aNum = 32 gives 485.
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
  const int c = static_cast<int>(FQor->Idx());
  const auto fid = static_cast<uint8_t>(FQor->Fid());
  switch (aStep) {
    case qsChanInfo: SendStep(aStep, nhd::EnqChanInfo(static_cast<uint8_t>(c)), "EnqC"); break;
    case qsData: SendStep(aStep, nhd::EnqData(FQor->QorVer(), FQor->ChanCount()), "EnqD"); break;
    case qsSumData: SendStep(aStep, nhd::EnqSumData(), "EnqRS"); break;
    case qsFileList: SendStep(aStep, nhd::EnqFileList(), "HL"); break;
    case qsHisUnitInfo: SendStep(aStep, nhd::EnqHisUnitInfo(fid), "HU"); break;
    case qsHisRecInfo: {
      const TDevFileInfo cur = CurrentFileOrThrow();
      SendStep(aStep, nhd::EnqHisRecInfo(fid, TimeToSecs2000(cur.ReadBegin), TimeToSecs2000(cur.ReadEnd)), "EnqRI");
      break;
    }
    case qsHisChanInfo: SendStep(aStep, nhd::EnqHisChanInfo(fid, static_cast<uint8_t>(c)), "EnqC"); break;
    case qsHisSumData: SendStep(aStep, nhd::EnqHisSumData(fid), "HS"); break;
    // A retry sets the repeat flag, which asks for the same block again; a plain request would ask
    // for the next one and leave a gap in the data.
    case qsHisData: SendStep(aStep, nhd::EnqHisData(FQor->TryNum() > 0), "HD"); break;
    default: UnexpectedStep(aStep); break;
  }
}

// Live data and accumulation data are what count as sampling again after a timeout.
void TNhdDevice::DoRcvPDU(TPdu& aPDU) {
  if (aPDU.empty()) return;
  const TPduView p(aPDU);
  if (p[0] == 0x04 || p[0] == 0x03) {
    // Cleared for each live reply so that an earlier refusal cannot keep a good one from ending
    // the timeout.
    FRefused = false;
    RcvLiveData(p);
    if (!FRefused) ResumeAfterTimeout(true);
    return;
  }
  DispatchReply(p, "RcvNC", pdu::qcSumData);
}

void TNhdDevice::RcvReply(uint8_t aCmd, TPduView p) {
  switch (aCmd) {
    case pdu::qcChanInfo: RcvChanInfo(p); break;
    case pdu::qcSumData: RcvSumData(p); break;
    case pdu::qcFileList: RcvFileList(p); break;
    case pdu::qcHisUnitInfo: TakeHisUnitInfo(nhd::HisUnitInfoOf(p), p.size()); break;
    case pdu::qcHisRecInfo: RcvHisRecInfo(p); break;
    case pdu::qcHisChanInfo: RcvHisChanInfo(p); break;
    case pdu::qcHisSumData: RcvHisSumData(p); break;
    case pdu::qcHisData:
      TakeHisData(p);
      // FIdx follows the offset of the next data byte, as an NHD download keeps it.
      FQor->SetIdx(FOft);
      Log(26707, Format("elapsed %fms, rcv his data.", ElapsedMs(FQor->SendTick())), lkDebug);
      break;
    default: break;  // the heartbeat's reply among others
  }
}

void TNhdDevice::RcvLiveData(TPduView p) {
  TDataBlock* slot = FQor->DataSlot();
  if (!slot) return;  // the channel descriptions are not in yet
  const int cols = slot->ColCount();
  const uint16_t version = FQor->QorVer();
  TChRow* row = slot->ChRow(0);
  switch (nhd::ClassifyLiveData(p, version, cols)) {
    case nhd::TLiveFill::Float4:
      for (int i = 0; i < cols; ++i) row->cp[i] = {nhd::Float4At(p, i), 0};
      break;
    case nhd::TLiveFill::Raw16:
      // A channel that has no description yet gets a break here instead of a number, and the rest
      // of the sample is still kept.
      for (int i = 0; i < cols; ++i) RawToEU(&row->cp[i], i, nhd::Raw16At(p, i));
      break;
    case nhd::TLiveFill::Ignore:
      RefuseLiveData(p.size() < 2 ? Format("a reply of %zu bytes", p.size())
                                  : Format("a reply of %zu data bytes announces %d", p.size() - 2, p[1]));
      return;
    case nhd::TLiveFill::OtherTable:
      // Publishing the slot would save its old content (zeros in a fresh ring) as
      // this sample's values.
      RefuseLiveData(Format("%zu data bytes do not fit %d channels of version %d", p.size() - 2, cols, version));
      return;
  }
  FQor->PublishSample();
}

void TNhdDevice::RcvChanInfo(TPduView p) {
  const uint8_t* info = nhd::ChanInfoOf(p);
  const int64_t idx = FQor->Idx();
  // The reply is matched to its channel by the index of the request in progress, not by its own
  // bytes, so that index must be in range before FChans is used.
  if (!info || idx < 0 || idx >= static_cast<int64_t>(FChans.size())) {
    Log(22133, "RcvChanInfo Error.", lkError);
    return;
  }
  const TChanInfo ci = DecodeChanInfo(info);
  const int i = static_cast<int>(idx);
  // This object, tied to FUnit, serves RawToEU; the second one below is handed over without a
  // unit. The lambda holds copies, so it does not depend on p.
  FChans[i] = std::make_unique<TNhdChan>(ci, &FUnit);
  TakeChanInfo(
      i, std::make_unique<TNhdChan>(ci, nullptr), [i, ci](TRecFile& f) { f.SetChanInfo(i, ci); },
      "elapsed %f, get chan info[%d]");
}

void TNhdDevice::RcvSumData(TPduView p) {
  int count = 0;
  const uint8_t* accums = nullptr;
  std::string why;
  if (!nhd::ParseSumData(p, count, accums, why)) {
    Log(22136, "RcvSumData refused: " + why, lkDebug);
    return;
  }
  // Zeroed so that entries beyond count reach the file as zeros. SumTime comes from this program's
  // clock, not from the reply.
  TSumData sum{};
  sum.SumTime = EncodeTimeMark(Now());
  sum.SumNum = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    sum.Accums[i].Flow = LoadLE<float>(accums + 8 * i);
    sum.Accums[i].Therm = LoadLE<float>(accums + 8 * i + 4);
  }
  // The lambda runs later on the main thread, when p and the locals may be gone, hence the copy of
  // sum. A real-data file of another kind is left alone.
  FQor->WithRealFile([sum](TRecFile& f) {
    if (auto* nhdFile = dynamic_cast<TNhdFile*>(&f)) nhdFile->SetSumData(sum);
  });
}

void TNhdDevice::RcvFileList(TPduView p) {
  std::vector<nhd::TFileTimes> times;
  std::string why;
  if (!nhd::ParseFileList(p, times, why)) {
    Log(22138, "RcvFileList refused: " + why, lkDebug);
    return;
  }
  // History files are downloaded in the recorder's own kind (their data blocks are
  // in its layout), so that kind names their extension.
  FQor->SetFileKind(1);
  std::vector<TFileSpan> spans;
  spans.reserve(times.size());
  for (const nhd::TFileTimes& t : times) spans.push_back({Secs2000ToTime(t.begin), Secs2000ToTime(t.end)});
  // FileExt depends on the kind set above and now gives ".NHD"; asked before SetFileKind, it could
  // still give ".UHD".
  TakeFileList(spans, FQor->FileExt());
}

// NHD progress marks fixed points of the header: 10 once the unit information is in.
int TNhdDevice::StartHisProgress(const uint8_t*) { return 10; }

void TNhdDevice::RcvHisRecInfo(TPduView p) {
  const uint8_t* info = nhd::HisRecInfoOf(p);
  if (!info) {
    RecInfoRefused(p, nhd::RecInfoErrorText);
    return;
  }
  // Kept beyond this call because StoreRowCount later writes the same record back with a new row
  // count.
  FHisRec = DecodeRecInfo(info);
  TakeHisRecInfo(FHisRec.RecCount);
}

void TNhdDevice::RcvHisChanInfo(TPduView p) {
  const uint8_t* info = nhd::HisChanInfoOf(p);
  if (!info) {
    Log(22150, Format("RcvHisChanInfo Error: %zu bytes", p.size()), lkError);
    return;
  }
  // The accumulation data comes between the descriptions and the data.
  TakeHisChanInfo(
      FQor->Idx(), [info](TRecFile& f, int i) { f.SetChanInfo(i, DecodeChanInfo(info)); },
      "elapsed %fms, get chan info[%d]", qsHisSumData);
}

void TNhdDevice::RcvHisSumData(TPduView p) {
  std::string why;
  const uint8_t* sum = nhd::HisSumDataOf(p, why);
  if (!sum) {
    Log(22139, "RcvHisSumData refused: " + why, lkDebug);
    return;
  }
  FQor->WithHisFile([&](TRecFile* f) {
    if (!f) return;
    if (auto* nhdFile = dynamic_cast<TNhdFile*>(f)) nhdFile->SetSumData(DecodeSumData(sum));
    // FIdx still counts channels at this point; after SetIdx below it is a byte offset, which
    // CalcPos would take for units of work.
    FQor->NotifyPGB(pgPos, CalcPos(*f, FQor->Idx()) + 30);
    // The data area follows the accumulation data: FIdx and FOft are where its
    // first byte goes.
    FOft = static_cast<int64_t>(TNhdFile::RowOffset(f->ChanNum(), 0));
    FQor->SetIdx(FOft);
    FQor->PostCmd(qsHisData);
  });
}

uint64_t TNhdDevice::RowOffset(int aChanNum, int64_t aRow) const { return TNhdFile::RowOffset(aChanNum, aRow); }

void TNhdDevice::StoreRowCount(TRecFile& aFile, uint64_t aCount) {
  // Limits the count to 32 bits; a plain cast would turn 2^32 rows into 0.
  FHisRec.RecCount = static_cast<uint32_t>(std::min<uint64_t>(aCount, UINT32_MAX));
  aFile.SetRecInfo(FHisRec);
}

// NHD progress counts units of work: the channel descriptions, then the data's
// blocks of 1024 bytes, on the positions 20 to 990.
int TNhdDevice::HisPos(const TRecFile& aFile) const {
  const int n = aFile.ChanNum();
  const auto dataStart = static_cast<int64_t>(TNhdFile::RowOffset(n, 0));
  // During the data phase FIdx is a file offset, so the minimum holds this share at n. With 8
  // channels and 10240 data bytes taken, the sum is 8 + 10 = 18 units.
  const int64_t described = std::min<int64_t>(FQor->Idx(), n);
  const int64_t blocks = FOft > dataStart ? (FOft - dataStart) / 1024 : 0;
  return CalcPos(aFile, described + blocks) + 20;
}

}  // namespace qor

#include "sim_history.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/paths.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"
#include "sim_recorder.h"

namespace qor::recsim {

namespace {

constexpr uint8_t kPrivate = 0x41;
constexpr uint8_t kSub = 0xFD;
constexpr uint8_t kExDeviceFailure = 4;

// The largest PDU a Modbus TCP master takes (2048 bytes with the 7-byte header) limits
// the file list: 8-byte entries behind 4 bytes (NHD), 16-byte entries behind 6 (UHD).
constexpr size_t kMaxPdu = 2041;
constexpr size_t kMaxNhdFiles = std::min<size_t>(255, (kMaxPdu - 4) / 8);
constexpr size_t kMaxUhdFiles = (kMaxPdu - 6) / 16;

// Error codes of the record information reply.
enum : uint8_t { kErrFileId = 1, kErrStart = 2, kErrEnd = 3, kErrOrder = 4 };

int64_t Secs2000(TDateTime dt) {
  const auto b = EncodeSecs2000(dt);
  return static_cast<int32_t>(LoadLE<uint32_t>(b.data()));
}

int64_t UnixMs(TDateTime dt) { return static_cast<int64_t>(LoadLE<uint64_t>(EncodeUnixMs(dt).data())); }

template <size_t N>
void Append(TBytes& out, const std::array<uint8_t, N>& b) {
  out.insert(out.end(), b.begin(), b.end());
}

void Append(TBytes& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

// One listed file: what the list and the range checks need, in the wire's units
// (seconds since 2000 for NHD, Unix milliseconds for UHD).
struct TSimHistory::TFile {
  std::string Path;
  TDateTime Start = 0, End = 0;
  int64_t WireStart = 0, WireEnd = 0;
  std::unique_ptr<TRecFile> Rec;  // open while the file is being served
};

// The rows a record information request chose, served block by block.
struct TSimHistory::TDownload {
  TFile* File = nullptr;
  int64_t Offset = 0;  // next data byte
  int64_t End = 0;     // one past the last data byte
  TBytes LastReply;    // what a repeated block request gets
};

TSimHistory::TSimHistory(std::string folder, bool uhd, int blockSize)
    : folder_(std::move(folder)), uhd_(uhd), blockSize_(static_cast<size_t>(blockSize)) {}

TSimHistory::~TSimHistory() = default;

// The folder is read again at every file list request, so files dropped into it
// show up the way a recorder's new files do.
void TSimHistory::Scan() {
  download_.reset();
  files_.clear();
  if (folder_.empty()) return;
  std::vector<std::string> paths;
  ListFiles(folder_, uhd_ ? "*.UHD" : "*.NHD", &paths);
  for (const auto& path : paths) {
    try {
      auto rec = TRecFile::NewFile(path, true);
      if (!rec || rec->Kind() != (uhd_ ? hfkUHD : hfkNHD)) continue;
      rec->LoadFileInfo(false);
      if (!rec->HeaderLoaded() || rec->ChanNum() < 1 || rec->Interval() < 1) continue;
      auto f = std::make_unique<TFile>();
      f->Path = path;
      f->Start = rec->StartTime();
      f->End = rec->EndTime();
      f->WireStart = uhd_ ? UnixMs(f->Start) : Secs2000(f->Start);
      f->WireEnd = uhd_ ? UnixMs(f->End) : Secs2000(f->End);
      if (f->WireStart < 0 || f->WireEnd < f->WireStart) continue;  // not expressible on the wire
      files_.push_back(std::move(f));
    } catch (const EQor&) {
      // A damaged file is not part of the recorder's history.
    }
  }
  std::stable_sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a->Start < b->Start; });
  const size_t cap = uhd_ ? kMaxUhdFiles : kMaxNhdFiles;
  if (files_.size() > cap) files_.resize(cap);
}

TSimHistory::TFile* TSimHistory::Select(size_t index) {
  if (files_.empty()) Scan();
  if (index >= files_.size()) return nullptr;
  TFile* f = files_[index].get();
  if (!f->Rec) {
    for (auto& other : files_) other->Rec.reset();  // one open file at a time
    download_.reset();
    f->Rec = TRecFile::NewFile(f->Path, true);
    if (!f->Rec) throw EQor(f->Path + " is no longer a history file");
    f->Rec->LoadFileInfo(false);
  }
  return f;
}

TBytes TSimHistory::Answer(const TBytes& pdu) {
  const uint8_t cmd = pdu[2];
  const size_t n = pdu.size();
  // Request lengths: NHD file indexes are one byte, UHD ones two; UHD times 8 bytes.
  size_t want = 0;
  switch (cmd) {
    case 0x04: want = 4; break;
    case 0x05: want = uhd_ ? 5 : 4; break;
    case 0x06: want = uhd_ ? 21 : 12; break;
    case 0x07: want = uhd_ ? 7 : 5; break;
    case 0x08:
      if (uhd_) return ExceptionReply(kPrivate, kExIllegalFunction);
      want = 4;
      break;
    case 0x09: want = 4; break;
    default: return ExceptionReply(kPrivate, kExIllegalFunction);
  }
  if (n != want) return ExceptionReply(kPrivate, kExIllegalValue);
  try {
    switch (cmd) {
      case 0x04: return FileList();
      case 0x05: return UnitInfo(pdu);
      case 0x06: return RecInfo(pdu);
      case 0x07: return ChanInfo(pdu);
      case 0x08: return SumData(pdu);
      default: return DataBlock(pdu);
    }
  } catch (const EQor&) {
    // A file that changed or broke under the recorder.
    download_.reset();
    return ExceptionReply(kPrivate, kExDeviceFailure);
  }
}

// NHD: 41 FD 04 m, then m times Time4 start, Time4 end.
// UHD: 41 FD 04 batch mh ml, then m times Time8 start, Time8 end.
TBytes TSimHistory::FileList() {
  Scan();
  TBytes r{kPrivate, kSub, 0x04};
  if (uhd_) {
    r.push_back(0);  // batch number
    r.push_back(static_cast<uint8_t>(files_.size() >> 8));
  }
  r.push_back(static_cast<uint8_t>(files_.size()));
  for (const auto& f : files_) {
    if (uhd_) {
      Append(r, EncodeUnixMs(f->Start));
      Append(r, EncodeUnixMs(f->End));
    } else {
      Append(r, EncodeSecs2000(f->Start));
      Append(r, EncodeSecs2000(f->End));
    }
  }
  return r;
}

// 41 FD 05 f (NHD, 132 bytes) or 41 FD 05 fh fl (UHD, 133 bytes), then TUnitInfo.
TBytes TSimHistory::UnitInfo(const TBytes& pdu) {
  const size_t index = uhd_ ? (pdu[3] << 8 | pdu[4]) : pdu[3];
  TFile* f = Select(index);
  if (!f) return ExceptionReply(kPrivate, kExIllegalAddress);
  download_.reset();
  TBytes r(pdu.begin(), pdu.end());
  uint8_t info[sizeof(TUnitInfo)];
  EncodeUnitInfo(f->Rec->UnitInfo(), info);
  Append(r, info, sizeof info);
  return r;
}

// The rows of the file inside [t1, t2]; a bound at the file's own start or end
// takes the file from its first or to its last row whatever its row times are.
TBytes TSimHistory::RecInfo(const TBytes& pdu) {
  const size_t index = uhd_ ? (pdu[3] << 8 | pdu[4]) : pdu[3];
  const size_t at = uhd_ ? 5 : 4;
  const TBytes head(pdu.begin(), pdu.begin() + static_cast<ptrdiff_t>(at));
  auto error = [](uint8_t code) { return TBytes{kPrivate, kSub, 0x06, code}; };
  download_.reset();
  TFile* f = Select(index);
  if (!f) return error(kErrFileId);
  const int64_t t1 = uhd_ ? static_cast<int64_t>(LoadLE<uint64_t>(&pdu[at])) : LoadLE<int32_t>(&pdu[at]);
  const int64_t t2 = uhd_ ? static_cast<int64_t>(LoadLE<uint64_t>(&pdu[at + 8])) : LoadLE<int32_t>(&pdu[at + 4]);
  if (t1 < f->WireStart || t1 > f->WireEnd) return error(kErrStart);
  if (t2 < f->WireStart || t2 > f->WireEnd) return error(kErrEnd);
  // NHD recorders know no code for a reversed range; the end is out of range then.
  if (t1 > t2) return error(uhd_ ? kErrOrder : kErrEnd);

  TRecFile& rec = *f->Rec;
  const int nch = rec.ChanNum();
  const uint64_t dataStart = uhd_ ? TUhdFile::RowOffset(nch, 0) : TNhdFile::RowOffset(nch, 0);
  const uint64_t rowLen = uhd_ ? RowLen(nch) : 2ull * static_cast<uint64_t>(nch);
  const uint64_t size = rec.FileSize();
  // Only rows the file really holds are served.
  const int64_t held = size > dataStart ? static_cast<int64_t>((size - dataStart) / rowLen) : 0;
  const int64_t rows = std::min<int64_t>(rec.RowCount(), held);

  auto rowMs = [&](int64_t row) {
    TRecTimeMarkU m{};
    int64_t off = static_cast<int64_t>(dataStart + static_cast<uint64_t>(row) * rowLen);
    rec.ReadX(&m, sizeof m, off);
    TDateTime dt = 0;
    if (!TryDecodeTimeMarkU(m, dt)) throw EQor("invalid row time");
    return std::pair{m, UnixMs(dt)};
  };
  // First row at or after t (lo) and last row at or before t (hi), by the row times.
  auto firstAtOrAfter = [&](int64_t t) {
    int64_t lo = 0, hi = rows;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (rowMs(mid).second < t)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  int64_t r0 = 0, r1 = rows - 1;
  if (t1 != f->WireStart) {
    r0 = uhd_ ? firstAtOrAfter(t1) : (t1 - f->WireStart + rec.Interval() - 1) / rec.Interval();
  }
  if (t2 != f->WireEnd) {
    r1 = uhd_ ? firstAtOrAfter(t2 + 1) - 1 : (t2 - f->WireStart) / rec.Interval();
    r1 = std::min(r1, rows - 1);
  }
  const int64_t count = r1 >= r0 ? r1 - r0 + 1 : 0;

  TBytes r = head;
  if (uhd_) {
    TRecInfoU ri = static_cast<TUhdFile&>(rec).RecInfo();
    const bool whole = count > 0 && r0 == 0 && r1 == static_cast<int64_t>(ri.RecCount) - 1;
    if (count == 0) {
      ri.StartTime = ri.EndTime = EncodeTimeMarkU(DecodeUnixMs(&pdu[at]));
    } else if (!whole) {
      ri.StartTime = rowMs(r0).first;
      ri.EndTime = rowMs(r1).first;
    }
    ri.RecCount = static_cast<uint64_t>(count);
    uint8_t b[sizeof ri];
    EncodeRecInfoU(ri, b);
    Append(r, b, sizeof b);
  } else {
    TRecInfo ri = static_cast<TNhdFile&>(rec).RecInfo();
    const bool whole = count > 0 && r0 == 0 && r1 == static_cast<int64_t>(ri.RecCount) - 1;
    if (count == 0) {
      ri.StartTime = ri.EndTime = EncodeTimeMark(DecodeSecs2000(&pdu[at]));
    } else if (!whole) {
      ri.StartTime = EncodeTimeMark(rec.RowToTime(static_cast<int>(r0)));
      ri.EndTime = EncodeTimeMark(rec.RowToTime(static_cast<int>(r1)));
    }
    ri.RecCount = static_cast<uint32_t>(count);
    uint8_t b[sizeof ri];
    EncodeRecInfo(ri, b);
    Append(r, b, sizeof b);
  }
  download_ = std::make_unique<TDownload>();
  download_->File = f;
  download_->Offset = static_cast<int64_t>(dataStart + static_cast<uint64_t>(std::max<int64_t>(r0, 0)) * rowLen);
  download_->End = download_->Offset + count * static_cast<int64_t>(rowLen);
  return r;
}

// NHD: 41 FD 07 f c (165 bytes); UHD: 41 FD 07 fh fl ch cl (167 bytes); then the
// channel description.
TBytes TSimHistory::ChanInfo(const TBytes& pdu) {
  const size_t index = uhd_ ? (pdu[3] << 8 | pdu[4]) : pdu[3];
  const size_t ch = uhd_ ? (pdu[5] << 8 | pdu[6]) : pdu[4];
  TFile* f = Select(index);
  if (!f || ch >= static_cast<size_t>(f->Rec->ChanNum())) return ExceptionReply(kPrivate, kExIllegalAddress);
  TBytes r(pdu.begin(), pdu.end());
  uint8_t info[160];
  if (uhd_)
    EncodeChanInfoU(static_cast<TUhdFile&>(*f->Rec).UhdChan(static_cast<int>(ch))->Info(), info);
  else
    EncodeChanInfo(static_cast<TNhdFile&>(*f->Rec).NhdChan(static_cast<int>(ch))->Info(), info);
  Append(r, info, sizeof info);
  return r;
}

// 41 FD 08 f, then the file's 512-byte accumulation block (NHD only).
TBytes TSimHistory::SumData(const TBytes& pdu) {
  TFile* f = Select(pdu[3]);
  if (!f) return ExceptionReply(kPrivate, kExIllegalAddress);
  TBytes r(pdu.begin(), pdu.end());
  uint8_t sum[sizeof(TSumData)];
  EncodeSumData(static_cast<TNhdFile&>(*f->Rec).SumData(), sum);
  Append(r, sum, sizeof sum);
  return r;
}

// 41 FD 09 mh ml, then the next m data bytes of the chosen rows; m = 0 once all
// were sent. A repeated request (r = 1) gets the previous block again.
TBytes TSimHistory::DataBlock(const TBytes& pdu) {
  if (!download_) return ExceptionReply(kPrivate, kExIllegalAddress);
  TDownload& d = *download_;
  if (pdu[3] == 1 && !d.LastReply.empty()) return d.LastReply;
  const size_t m = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(blockSize_), d.End - d.Offset));
  TBytes r{kPrivate, kSub, 0x09, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
  if (m > 0) {
    r.resize(5 + m);
    int64_t off = d.Offset;
    if (d.File->Rec->ReadX(&r[5], static_cast<uint32_t>(m), off) != m) throw EQor("short read");
    d.Offset = off;
  }
  d.LastReply = r;
  return r;
}

}  // namespace qor::recsim

#include "record/rec_file_merge.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"

namespace qor {

namespace {

constexpr int kLogMergeDamaged = 21650;
// Rows are copied in pieces of about this many bytes: one read and one write each.
constexpr size_t kCopyBytes = 1 << 20;

// Thrown through the copying when the user stops the merge; MergeSrcFiles catches it.
struct TMergeStop {};
// Thrown through the copying when a source row cannot take part; MergeSrcFiles
// refuses the merge with the text.
struct TMergeRefusal {
  std::string text;
};

// The largest record file: sizes and offsets are 32-bit (FileSize).
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFULL;
// A header may show a span longer than its rows (a clock set while recording) by
// this much, or by the rows' own span when that is longer; beyond, it contradicts
// its rows.
constexpr double kHeaderSlackSeconds = 86400.0;

std::string MegaBytes(uint64_t bytes) { return Format("%.1f MB", static_cast<double>(bytes) / (1 << 20)); }

int64_t Ms(TDateTime t) { return std::llround(t * kMsPerDay); }
// Seconds between two times, rounded to the nearest whole second (ties to even).
int64_t RoundSeconds(double days) { return static_cast<int64_t>(std::nearbyint(days * kSecPerDay)); }

TChanInfo NhdInfoOf(const TRecChan* ch) {
  TChanInfo info{};
  if (const auto* n = dynamic_cast<const TNhdChan*>(ch))
    info = n->Info();
  else if (const auto* u = dynamic_cast<const TUhdChan*>(ch))
    TNhdChan::U2N(u->Info(), info);
  return info;
}

TChanInfoU UhdInfoOf(const TRecChan* ch, int index) {
  TChanInfoU info{};
  if (const auto* u = dynamic_cast<const TUhdChan*>(ch))
    info = u->Info();
  else if (const auto* n = dynamic_cast<const TNhdChan*>(ch))
    TUhdChan::N2U(n->Info(), info, index);
  return info;
}

// The time of row `rows` of a file starting at `start`, as a whole-second mark.
TRecTimeMark MarkAfter(const TRecTimeMark& start, int64_t rows, int interval) {
  return EncodeTimeMark(DecodeTimeMark(start) +
                        static_cast<double>(std::max<int64_t>(rows, 0)) * interval / kSecPerDay);
}

// The raw word on the version-1 scale (full scale 65534, 65535 a break) of each raw
// word of the version-0 scale (full scale 65535, no break): the same value to half a
// raw step, and the top of the scale stays the top, never a break.
const std::vector<uint16_t>& Version0To1Words() {
  static const std::vector<uint16_t> words = [] {
    std::vector<uint16_t> w(65536);
    for (uint32_t r = 0; r <= 65535; ++r) w[r] = static_cast<uint16_t>(std::lround(r * 65534.0 / 65535.0));
    return w;
  }();
  return words;
}

// Rows of `a` seconds that fill the gap from a destination ending at `destEnd` to a
// source starting at `srcStart`: a gap of more than one and a half intervals is
// filled so that the rows after it keep their times.
int64_t GapRows(TDateTime srcStart, TDateTime destEnd, int a) {
  const int64_t gap = RoundSeconds(std::fabs(srcStart - destEnd));
  if (Ms(srcStart) <= Ms(destEnd) || 2 * gap <= 3 * static_cast<int64_t>(a)) return 0;
  return (2 * gap - 3 * static_cast<int64_t>(a) + 2 * a - 1) / (2 * a);
}

// Copies source rows [k, l] to destination rows from `j`, in large pieces. A row the
// source counts but no longer holds (it shrank during the merge) is an error: no row
// is made up. With `rescale`, every 16-bit word of the rows is replaced by its entry
// (NHD rows are raw words only). With `uhdMarks`, a row whose time mark is invalid
// refuses the merge, naming the file and the row. Fills `lastRow` with the bytes of
// the last row copied.
// `copied` hears of every piece written with the rows done so far.
int64_t CopyRows(TRecFile& aSrc, TRecFile& aDest, uint64_t srcBase, uint64_t destBase, size_t rowLen, int64_t k,
                 int64_t l, int64_t j, const std::vector<uint16_t>* rescale, bool uhdMarks,
                 std::vector<uint8_t>* lastRow, const std::function<void(int64_t done)>& copied) {
  if (l < k) return j;
  if (j + (l - k + 1) > INT32_MAX) throw ERangeError("Merged file would hold more than 2^31 rows");
  const int64_t chunkRows = std::max<int64_t>(1, static_cast<int64_t>(kCopyBytes / rowLen));
  std::vector<uint8_t> buf;
  const uint64_t srcSize = aSrc.FileSize();
  int64_t done = 0;
  while (k <= l) {
    const int64_t n = std::min(chunkRows, l - k + 1);
    const uint64_t bytes = static_cast<uint64_t>(n) * rowLen;
    buf.assign(bytes, 0);
    int64_t off = static_cast<int64_t>(srcBase + static_cast<uint64_t>(k) * rowLen);
    const uint64_t avail = static_cast<uint64_t>(off) < srcSize ? std::min<uint64_t>(bytes, srcSize - off) : 0;
    if (avail < bytes)
      throw EQor(Format("Truncated file %s: row %lld", ExtractFileName(aSrc.FileName()).c_str(),
                        static_cast<long long>(k) + static_cast<long long>(avail / rowLen)));
    if (avail > 0 && aSrc.ReadX(buf.data(), static_cast<uint32_t>(avail), off) != avail)
      throw EQor(Format("Truncated file %s", ExtractFileName(aSrc.FileName()).c_str()));
    for (int64_t r = 0; uhdMarks && r < n; ++r) {
      TRecTimeMarkU mark;
      std::memcpy(&mark, &buf[static_cast<size_t>(r) * rowLen], sizeof(mark));
      TDateTime tick = 0;
      if (!TryDecodeTimeMarkU(mark, tick))
        throw TMergeRefusal{Format(TranslateText("The row %lld has an invalid time mark, action is stopped!").c_str(),
                                   static_cast<long long>(k) + r) +
                            "\r\n" + aSrc.FileName()};
    }
    if (rescale)
      for (size_t w = 0; w + 1 < bytes; w += 2) StoreLE<uint16_t>(&buf[w], (*rescale)[LoadLE<uint16_t>(&buf[w])]);
    int64_t woff = static_cast<int64_t>(destBase + static_cast<uint64_t>(j) * rowLen);
    aDest.WriteX(buf.data(), static_cast<uint32_t>(bytes), woff);
    if (lastRow) lastRow->assign(buf.end() - static_cast<ptrdiff_t>(rowLen), buf.end());
    k += n;
    j += n;
    done += n;
    if (copied) copied(done);
  }
  return j;
}

}  // namespace

// ---- TRecFileMerge ----------------------------------------------------------------------

TRecFileMerge::TRecFileMerge(IUserPrompts& prompts, std::string caption)
    : FPrompts(prompts), FCaption(std::move(caption)) {}

TRecFileMerge::~TRecFileMerge() { ReleaseFiles(); }

bool TRecFileMerge::Refuse(const std::string& text) {
  FLastMessage = text;
  FPrompts.MessageBox(text, FCaption.empty() ? TranslateText("QOR") : FCaption, mbOK | mbIconWarning);
  return false;
}

TRecFile& TRecFileMerge::Base() const { return FData ? *FData : *FFiles.front().File; }

int TRecFileMerge::RowsToTime(TDateTime aFrom, TDateTime aTo, int interval) {
  if (interval <= 0) throw EQor("Record interval is 0: rows have no time");
  const double secs = (aTo - aFrom) * kSecPerDay + interval / 2.0;
  const double rows = std::floor(std::nearbyint(secs) / interval);
  return static_cast<int>(std::clamp(rows, 0.0, static_cast<double>(INT32_MAX)));
}

int TRecFileMerge::RowsBeforeRefer(const TSource& aSrc, int interval) const {
  return FRange == mrAfter && FReferTime > aSrc.StartTime ? RowsToTime(aSrc.StartTime, FReferTime, interval) : 0;
}

void TRecFileMerge::SourceRows(const TSource& aSrc, int interval, int& k, int& l) const {
  k = RowsBeforeRefer(aSrc, interval);
  l = aSrc.File->RowCount() - 1;
  if (FRange == mrBefore && aSrc.EndTime > FReferTime)
    l = std::min(l, RowsToTime(aSrc.StartTime, FReferTime, interval));
}

void TRecFileMerge::Advance(int to) {
  if (to <= FShown) return;
  FShown = std::min(to, 100);
  if (FProgress && *FProgress) (*FProgress)(FShown);
}

void TRecFileMerge::CheckStop() {
  if (FOnStopQuery && FOnStopQuery()) throw TMergeStop{};
}

void TRecFileMerge::RowsCopied(int64_t done, int64_t total) {
  if (total > 0)
    Advance(FFileLo + static_cast<int>(static_cast<int64_t>(FFileHi - FFileLo) * std::min(done, total) / total));
  CheckStop();
}

// UHD rows carry their own times and a recording may have gaps (a recorder that
// stopped answering, a restart), so counting intervals from the start would cut at
// the wrong row: the cuts search the rows' times instead. The alignment moved the
// source's times onto the base's grid; the file's own times are searched, so the
// reference is moved back by the same amount. A row within half an interval of the
// reference counts as on it, as with the counted cuts.
void TUhdFileMerge::SourceRowsByTime(const TSource& aSrc, int& k, int& l) const {
  TRecFile& f = *aSrc.File;
  k = 0;
  l = f.RowCount() - 1;
  if (l < 0) return;
  const TDateTime refer = FReferTime - (aSrc.StartTime - f.StartTime());
  if (FRange == mrAfter && FReferTime > aSrc.StartTime) {
    k = f.TimeToRow(refer, t2rNear2Hi);
    // Past the last row (a header end later than the rows): nothing to copy.
    if (k < 0 || (k == l && (f.RowTime(l) - refer) * kSecPerDay < -f.Interval() / 2.0)) k = l + 1;
  }
  if (FRange == mrBefore && aSrc.EndTime > FReferTime) {
    const int r = f.TimeToRow(refer, t2rNear2Lo);
    // Before the first row: nothing to copy.
    l = (r < 0 || (r == 0 && (f.RowTime(0) - refer) * kSecPerDay > f.Interval() / 2.0)) ? -1 : std::min(l, r);
  }
}

bool TRecFileMerge::MergeSrcFiles(const TMergeProgress& aProgressBar, const std::string& aExt, TRecFile* aData,
                                  const std::string& aSrcDir, const std::string& aDestFile) {
  ReleaseFiles();
  FLastMessage.clear();
  FStopped = false;
  FExt = aExt;
  FData = aData;
  FProgress = &aProgressBar;
  FShown = 0;
  struct TDetach {
    const TMergeProgress*& p;
    ~TDetach() { p = nullptr; }
  } detach{FProgress};
  if (aProgressBar) aProgressBar(0);
  // An existing file (perhaps one of the sources) is never replaced: the destination
  // must be new, and it is named only when complete (TTempTarget).
  if (FileExists(aDestFile)) return Refuse(TranslateText("Destation file is found, please rename it again!"));

  try {
    std::vector<std::string> names;
    if (!CollectFiles(aSrcDir, names)) return false;
    Advance(5);
    CheckStop();
    if (!OpenFiles(names)) return false;
    Advance(10);
    CheckStop();
    if (!CheckFiles() || !CheckHeaders()) return false;
    Advance(15);
    SortFiles();
    AlignFiles();
    if (!CheckOverlap() || !CheckSize(aDestFile)) return false;
    Advance(20);
    CheckStop();

    TTempTarget target(aDestFile);
    {
      std::unique_ptr<TRecFile> dest = NewRecFile(target.TempName(), false);
      InitDest(*dest, FFiles.front());
      const int n = static_cast<int>(FFiles.size());
      for (int i = 0; i < n; ++i) {
        // File i fills the share from 20 + 80 i / n to 20 + 80 (i + 1) / n.
        FFileLo = 20 + 80 * i / n;
        FFileHi = 20 + 80 * (i + 1) / n;
        AppendFile(*dest, FFiles[static_cast<size_t>(i)]);
        Advance(FFileLo);
        CheckStop();
      }
    }
    int err = 0;
    if (!target.Commit(false, &err)) {
      if (err == EEXIST) return Refuse(TranslateText("Destation file is found, please rename it again!"));
      throw EOSError(err, Format("Cannot name the merged file %s: %s", aDestFile.c_str(), std::strerror(err)));
    }
  } catch (const TMergeStop&) {
    FStopped = true;
    ReleaseFiles();
    return false;
  } catch (const TMergeRefusal& r) {
    ReleaseFiles();
    return Refuse(r.text);
  }
  Advance(100);
  return true;
}

bool TRecFileMerge::CollectFiles(const std::string& aSrcDir, std::vector<std::string>& names) {
  ListFiles(aSrcDir, "*" + FExt, &names);
  std::sort(names.begin(), names.end());
  if (names.size() < 2) return Refuse(TranslateText("No more than one history files is found!"));
  return true;
}

bool TRecFileMerge::OpenFiles(const std::vector<std::string>& names) {
  auto keep = [&](TDateTime start, TDateTime end) {
    return FRange == mrAll || (FRange == mrBefore && start <= FReferTime) || (FRange == mrAfter && end >= FReferTime);
  };
  if (FData) FFiles.push_back({FData, nullptr, FData->StartTime(), FData->EndTime()});
  const std::string dataName = FData ? ExpandFileName(FData->FileName()) : std::string();
  for (const auto& name : names) {
    // Names are case-sensitive here: only the same file (canonical path) is skipped.
    if (FData && ExpandFileName(name) == dataName) continue;
    TSource s;
    s.File = FOnGetOpened ? FOnGetOpened(name) : nullptr;
    if (!s.File) {
      s.Owned = NewRecFile(name, true);
      try {
        s.Owned->LoadFileInfo(false);
      } catch (const std::exception& e) {
        AppLog(kLogMergeDamaged, "TRecFileMerge", name + ": " + e.what(), lkWarn);
        s.LoadError = e.what();
      }
      s.File = s.Owned.get();
      // A file without a whole record header (empty, cut inside it) keeps an all-zero
      // header: it always takes part, whatever the range, so that the checks refuse
      // it by name instead of leaving its rows out unnoticed.
      if (!s.File->HeaderLoaded()) {
        FFiles.push_back(std::move(s));
        continue;
      }
    }
    s.StartTime = s.File->StartTime();
    s.EndTime = s.File->EndTime();
    if (keep(s.StartTime, s.EndTime)) FFiles.push_back(std::move(s));
  }
  return !FFiles.empty();
}

bool TRecFileMerge::CheckFiles() {
  // A header that is there but cannot be read is named with its reason: compared
  // as it stands (all zero) it would only differ from the base's.
  for (const auto& s : FFiles)
    if (!s.LoadError.empty())
      return Refuse(TranslateText("The file header is damaged, action is stopped!") + "\r\n" + s.LoadError + "\r\n" +
                    s.File->FileName());
  TRecFile& base = Base();
  uint8_t baseUnit[128], unit[128];
  EncodeUnitInfo(base.UnitInfo(), baseUnit);
  // A base without a record interval (no whole header) is compared with the first
  // other file, or with itself when it is alone: nothing can be merged from it.
  if (base.UnitInfo().RecInterval == 0) {
    const TRecFile* other = &base;
    for (const auto& s : FFiles)
      if (s.File != &base) {
        other = s.File;
        break;
      }
    return Refuse(TranslateText("The Record Interval is different, action is stopped!") + "\r\n" + base.FileName() +
                  "\r\n" + other->FileName());
  }
  for (const auto& s : FFiles) {
    TRecFile& f = *s.File;
    const char* reason = nullptr;
    std::string channel;
    EncodeUnitInfo(f.UnitInfo(), unit);
    if (f.UnitInfo().RecInterval != base.UnitInfo().RecInterval) {
      reason = N_("The Record Interval is different, action is stopped!");
    } else if (std::memcmp(baseUnit, unit, 80) != 0) {
      reason = N_("The UnitInfo is different, action is stopped!");
    } else {
      for (int j = 0; j < base.ChanNum(); ++j) {
        const TRecChan* a = base.GetRecChan(j);
        const TRecChan* b = f.GetRecChan(j);
        if (!a || !b || !a->IsSame(b)) {
          channel = Format(TranslateText("The Channel[%d] is different, action is stopped!").c_str(), j);
          break;
        }
      }
    }
    if (reason || !channel.empty())
      return Refuse((reason ? TranslateText(reason) : channel) + "\r\n" + base.FileName() + "\r\n" + f.FileName());
  }
  return true;
}

// A header whose times contradict themselves (an end before the start; an NHD file
// whose span is far beyond its rows: a start years away) would order the file
// wrongly and fill a gap of years row by row.
bool TRecFileMerge::CheckHeaders() {
  for (const auto& s : FFiles) {
    const TRecFile& f = *s.File;
    const double span = (f.EndTime() - f.StartTime()) * kSecPerDay;
    const double rows = f.Kind() == hfkNHD ? static_cast<double>(std::max(f.RowCount() - 1, 0)) * f.Interval() : 0;
    const bool contradicts = span < 0 || (f.Kind() == hfkNHD && span > rows + std::max(kHeaderSlackSeconds, rows));
    if (contradicts)
      return Refuse(Format(TranslateText("The file header contradicts itself (start %s, end %s, %d rows), action is "
                                         "stopped!")
                               .c_str(),
                           FormatDateTime("yyyy-mm-dd hh:nn:ss", f.StartTime()).c_str(),
                           FormatDateTime("yyyy-mm-dd hh:nn:ss", f.EndTime()).c_str(), f.RowCount()) +
                    "\r\n" + f.FileName());
  }
  return true;
}

// What would be written is known before a byte is: more rows than a file counts, a
// file beyond 4 GB, or more than the disk holds is refused, saying so.
bool TRecFileMerge::CheckSize(const std::string& aDestFile) {
  const int64_t rows = PlanRows();
  const uint64_t bytes = DestSize(Base().ChanNum(), rows);
  if (rows > INT32_MAX)
    return Refuse(Format(TranslateText("The merged file would hold %lld rows (%s), more than 2147483647, action is "
                                       "stopped!")
                             .c_str(),
                         static_cast<long long>(rows), MegaBytes(bytes).c_str()));
  if (bytes > kMaxFileBytes)
    return Refuse(Format(TranslateText("The merged file would take %s (%lld rows), more than the 4096 MB a record "
                                       "file can hold, action is stopped!")
                             .c_str(),
                         MegaBytes(bytes).c_str(), static_cast<long long>(rows)));
  const std::string dir = ExtractFileDir(ExpandFileName(aDestFile));
  uint64_t free = 0;
  if (FFreeSpace) {
    free = FFreeSpace(dir);
  } else {
    std::error_code ec;
    const auto info = std::filesystem::space(dir.empty() ? std::string(".") : dir, ec);
    free = ec ? UINT64_MAX : info.available;  // unknown: the writes will tell
  }
  if (bytes > free)
    return Refuse(Format(TranslateText("The merged file would take %s (%lld rows), but only %s are free on the disk, "
                                       "action is stopped!")
                             .c_str(),
                         MegaBytes(bytes).c_str(), static_cast<long long>(rows), MegaBytes(free).c_str()));
  return true;
}

void TRecFileMerge::SortFiles() {
  std::stable_sort(FFiles.begin(), FFiles.end(),
                   [](const TSource& a, const TSource& b) { return a.StartTime < b.StartTime; });
}

void TRecFileMerge::AlignFiles() {
  const TRecFile& base = Base();
  const int64_t a = base.Interval();
  if (FFiles.size() < 2 || a <= 1) return;
  const TDateTime baseStart = base.StartTime();
  for (auto& s : FFiles) {
    const int64_t b = RoundSeconds(std::fabs(s.StartTime - baseStart)) % a;
    if (b == 0) continue;
    int64_t c = b > a / 2 ? a - b : -b;
    if (baseStart > s.StartTime) c = -c;
    s.StartTime += static_cast<double>(c) / kSecPerDay;
    s.EndTime += static_cast<double>(c) / kSecPerDay;
  }
}

bool TRecFileMerge::CheckOverlap() {
  for (size_t i = 0; i + 1 < FFiles.size(); ++i) {
    if (Ms(FFiles[i].EndTime) > Ms(FFiles[i + 1].StartTime))
      return Refuse(TranslateText("The time range is overlapped, action is stopped!") + "\r\n" +
                    FFiles[i].File->FileName() + "\r\n" + FFiles[i + 1].File->FileName());
  }
  return true;
}

void TRecFileMerge::ReleaseFiles() {
  // Only the files the merge opened itself are freed; aData and the files of open
  // documents stay with their documents.
  FFiles.clear();
}

// ---- NHD ----------------------------------------------------------------------------------

std::unique_ptr<TRecFile> TNhdFileMerge::NewRecFile(const std::string& aFileName, bool loadOnly) const {
  return std::make_unique<TNhdFile>(aFileName, loadOnly);
}

int TNhdFileMerge::InitDest(TRecFile& aDest, const TSource& aFirst) {
  auto& dest = static_cast<TNhdFile&>(aDest);
  TRecFile& base = FData ? *FData : *aFirst.File;
  // The destination is written on the version-1 raw scale, as real-data files are:
  // only there is raw 65535 a break, so the rows that fill a gap read as breaks,
  // not as each channel's top of scale. Rows of a version-0 source are rescaled.
  TUnitInfo ui = base.UnitInfo();
  ui.Version = 1;
  dest.SetUnitInfo(ui);
  const int a = aFirst.File->Interval();
  TRecInfo ri{};
  ri.StartTime = EncodeTimeMark(aFirst.StartTime);
  const int skip = RowsBeforeRefer(aFirst, a);
  if (skip > 0) ri.StartTime = MarkAfter(ri.StartTime, skip, a);
  ri.EndTime = ri.StartTime;
  dest.SetRecInfo(ri);
  for (int i = 0; i < base.ChanNum(); ++i) dest.SetChanInfo(i, NhdInfoOf(base.GetRecChan(i)));
  dest.SetSumData(TSumData{});
  return skip;
}

bool TNhdFileMerge::AppendFile(TRecFile& aDest, const TSource& aSrc) {
  auto& dest = static_cast<TNhdFile&>(aDest);
  const int a = dest.Interval();
  const int n = dest.ChanNum();
  const size_t rowLen = 2 * static_cast<size_t>(n);
  if (a <= 0) throw EQor("Record interval is 0: rows have no time");
  int64_t j = dest.RowCount();

  // A gap is filled with break rows (raw 65535).
  if (const int64_t fill = GapRows(aSrc.StartTime, dest.EndTime(), a); fill > 0) {
    if (j + fill > INT32_MAX) throw ERangeError("Merged file would hold more than 2^31 rows");
    const int64_t chunkRows = std::max<int64_t>(1, static_cast<int64_t>(kCopyBytes / std::max<size_t>(rowLen, 1)));
    const std::vector<uint8_t> breaks(static_cast<size_t>(std::min(fill, chunkRows)) * rowLen, 0xFF);
    for (int64_t done = 0; done < fill && rowLen > 0;) {
      const int64_t m = std::min(chunkRows, fill - done);
      int64_t off = static_cast<int64_t>(TNhdFile::RowOffset(n, j + done));
      dest.WriteX(breaks.data(), static_cast<uint32_t>(m * static_cast<int64_t>(rowLen)), off);
      done += m;
      RowsCopied(0, 0);  // a long gap can be stopped as well
    }
    j += fill;
    TRecInfo ri = dest.RecInfo();
    ri.EndTime = MarkAfter(ri.StartTime, j - 1, a);
    ri.RecCount = static_cast<uint32_t>(j);
    dest.SetRecInfo(ri);
  }

  int k = 0, l = 0;
  SourceRows(aSrc, a, k, l);
  if (rowLen > 0)
    j = CopyRows(*aSrc.File, dest, TNhdFile::RowOffset(n, 0), TNhdFile::RowOffset(n, 0), rowLen, k, l, j,
                 aSrc.File->UnitInfo().Version == 1 ? nullptr : &Version0To1Words(), false, nullptr,
                 [&](int64_t done) { RowsCopied(done, l - k + 1); });
  TRecInfo ri = dest.RecInfo();
  ri.EndTime = MarkAfter(ri.StartTime, j - 1, a);
  ri.RecCount = static_cast<uint32_t>(j);
  dest.SetRecInfo(ri);
  // The merged file carries the accumulation block of its last source.
  if (const auto* src = dynamic_cast<const TNhdFile*>(aSrc.File)) dest.SetSumData(src->SumData());
  return true;
}

// The arithmetic of InitDest and AppendFile, on times alone.
int64_t TNhdFileMerge::PlanRows() const {
  const TSource& first = FFiles.front();
  const int a = first.File->Interval();
  if (a <= 0) return 0;
  const TRecTimeMark start = MarkAfter(EncodeTimeMark(first.StartTime), RowsBeforeRefer(first, a), a);
  int64_t j = 0;
  TDateTime end = DecodeTimeMark(start);
  for (const auto& s : FFiles) {
    j += GapRows(s.StartTime, end, a);
    int k = 0, l = 0;
    SourceRows(s, a, k, l);
    j += std::max(0, l - k + 1);
    // Past 2^31 rows the count is refused whatever follows.
    if (j > INT32_MAX) return j;
    end = DecodeTimeMark(MarkAfter(start, j - 1, a));
  }
  return j;
}

uint64_t TNhdFileMerge::DestSize(int aChans, int64_t aRows) const { return TNhdFile::RowOffset(aChans, aRows); }

// ---- UHD ----------------------------------------------------------------------------------

std::unique_ptr<TRecFile> TUhdFileMerge::NewRecFile(const std::string& aFileName, bool loadOnly) const {
  return std::make_unique<TUhdFile>(aFileName, loadOnly);
}

int TUhdFileMerge::InitDest(TRecFile& aDest, const TSource& aFirst) {
  auto& dest = static_cast<TUhdFile&>(aDest);
  TRecFile& base = FData ? *FData : *aFirst.File;
  dest.SetUnitInfo(base.UnitInfo());
  const int a = aFirst.File->Interval();
  TDateTime start = aFirst.StartTime;
  int skip = 0;
  if (FRange == mrAfter && FReferTime > aFirst.StartTime) {
    // The merged file starts at the first row kept, found by its time.
    int l = 0;
    SourceRowsByTime(aFirst, skip, l);
    if (skip <= l)
      start = aFirst.File->RowTime(skip) + (aFirst.StartTime - aFirst.File->StartTime());
    else
      start += static_cast<double>(RowsBeforeRefer(aFirst, a)) * a / kSecPerDay;
  }
  dest.SetStartTime(start);
  for (int i = 0; i < base.ChanNum(); ++i) dest.SetChanInfoU(i, UhdInfoOf(base.GetRecChan(i), i));
  return skip;
}

bool TUhdFileMerge::AppendFile(TRecFile& aDest, const TSource& aSrc) {
  auto& dest = static_cast<TUhdFile&>(aDest);
  const int n = dest.ChanNum();
  // No gap filling: every UHD row carries its own time, so a gap stays a gap.
  TRecInfoU ri = dest.RecInfo();
  int k = 0, l = 0;
  SourceRowsByTime(aSrc, k, l);
  std::vector<uint8_t> last;
  const int64_t j = CopyRows(*aSrc.File, dest, TUhdFile::RowOffset(n, 0), TUhdFile::RowOffset(n, 0), RowLen(n), k, l,
                             dest.RowCount(), nullptr, true, &last, [&](int64_t done) { RowsCopied(done, l - k + 1); });
  if (!last.empty()) std::memcpy(&ri.EndTime, last.data(), sizeof(TRecTimeMarkU));
  ri.RecCount = static_cast<uint64_t>(j);
  dest.SetRecInfoU(ri);
  return true;
}

int64_t TUhdFileMerge::PlanRows() const {
  int64_t j = 0;
  for (const auto& s : FFiles) {
    int k = 0, l = 0;
    // The cuts search the rows' times: a block that cannot be read (a row with an
    // invalid time mark) refuses the merge, naming the file.
    try {
      SourceRowsByTime(s, k, l);
    } catch (const EQor& e) {
      throw TMergeRefusal{std::string(e.what()) + "\r\n" + s.File->FileName()};
    }
    j += std::max(0, l - k + 1);
  }
  return j;
}

uint64_t TUhdFileMerge::DestSize(int aChans, int64_t aRows) const { return TUhdFile::RowOffset(aChans, aRows); }

}  // namespace qor

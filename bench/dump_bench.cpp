// Text output against its floor: `qor-cli dump` of a UHD file and `qor-cli export`
// to CSV and to the XML workbook of an NHD file, each beside a plain reader written
// from the file layout (a loop over the raw rows that prints the same bytes with
// std::to_chars and a per-row calendar conversion, one large buffer per write()).
// The outputs are compared byte for byte before anything is timed.
//
// A plain timing program, not a Google Benchmark: the cases run interleaved (one
// repetition of each in turn, the order rotated every repetition) so that a shared,
// loaded machine slows them alike, and each case's median is reported with the
// ratio program / plain reader.
//
//   dump_bench [rows] [repetitions]     (1 000 000 rows, 5 repetitions by default)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/i18n.h"
#include "doc/export_writer.h"
#include "record/rec_file.h"
#include "record/sample_file.h"

namespace {

using namespace qor;

constexpr size_t kFlushAt = 1 << 20;

// The output of the plain readers: one buffer, one write() each time it is full.
class TPlainOut {
 public:
  explicit TPlainOut(const std::string& name)
      : fd_(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
        buf_(std::make_unique_for_overwrite<char[]>(kFlushAt + (1 << 16))) {}
  ~TPlainOut() {
    Flush();
    ::close(fd_);
  }
  // Room for `n` more characters.
  char* Room(size_t n) {
    if (used_ + n > kFlushAt + (1 << 16)) Flush();
    return buf_.get() + used_;
  }
  void Done(const char* end) {
    used_ = static_cast<size_t>(end - buf_.get());
    if (used_ >= kFlushAt) Flush();
  }
  void Put(const std::string& s) {
    char* p = Room(s.size());
    std::memcpy(p, s.data(), s.size());
    Done(p + s.size());
  }

 private:
  void Flush() {
    if (used_ && WriteFully(fd_, buf_.get(), used_) != 0) std::abort();
    used_ = 0;
  }
  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
};

char* Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// "yyyy-mm-dd" `sep` "hh:nn:ss" from the fields of a time.
char* PutTime(char* p, const TDateTimeParts& t, char sep) {
  p = Put2(Put2(p, t.year / 100), t.year % 100);
  *p++ = '-';
  p = Put2(p, t.month);
  *p++ = '-';
  p = Put2(p, t.day);
  *p++ = sep;
  p = Put2(p, t.hour);
  *p++ = ':';
  p = Put2(p, t.minute);
  *p++ = ':';
  return Put2(p, t.second);
}

std::vector<uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The channels' decimals and header names, the only things taken from the
// program's header reading (they cost nothing beside the rows).
struct THeader {
  int n = 0;
  int64_t rows = 0;
  std::vector<int> decimals;
  std::vector<double> lo, hi;  // NHD scales
  std::vector<std::string> names, units;
  double fullScale = 65535;
  bool breakWord = false;
  TDateTime start = 0;
  int interval = 0;
};

THeader HeaderOf(const std::string& name) {
  const auto f = TRecFile::NewFile(name, true);
  f->LoadFileInfo(false);
  THeader h;
  h.n = f->ColCount();
  h.rows = f->RowCount();
  h.start = f->StartTime();
  h.interval = f->UnitInfo().RecInterval;
  h.breakWord = f->UnitInfo().Version == 1;
  h.fullScale = h.breakWord ? 65534 : 65535;
  for (int c = 0; c < h.n; ++c) {
    const TRecChan* ch = f->GetRecChan(c);
    h.decimals.push_back(ch->FmtDecimals());
    double lo = 0, hi = 0;
    ch->GetRange(lo, hi, false);
    h.lo.push_back(lo);
    h.hi.push_back(hi);
    h.names.push_back(ch->ChName());
    h.units.push_back(ch->ChUnit());
  }
  return h;
}

// dump of a UHD file: rows at 256 + 160N, 10 + 10N bytes each (time mark with
// milliseconds, status word, N x (double, status word)), the time printed from the
// mark's fields.
void PlainDumpUhd(const std::string& source, const std::string& out) {
  const THeader h = HeaderOf(source);
  TPlainOut o(out);
  std::string head = "index,time";
  for (const auto& name : h.names) head += "," + name;
  o.Put(head + "\n");
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const size_t rowLen = 10 + 10 * static_cast<size_t>(h.n);
  std::vector<uint8_t> chunk(rowLen * 1024);
  for (int64_t first = 0; first < h.rows; first += 1024) {
    const int64_t rows = std::min<int64_t>(1024, h.rows - first);
    const auto off = static_cast<off_t>(256 + 160 * h.n + first * static_cast<int64_t>(rowLen));
    if (::pread(fd, chunk.data(), rowLen * rows, off) != static_cast<ssize_t>(rowLen * rows)) std::abort();
    for (int64_t k = 0; k < rows; ++k) {
      const uint8_t* r = chunk.data() + k * rowLen;
      char* p = o.Room(64 + 40 * static_cast<size_t>(h.n));
      p = std::to_chars(p, p + 16, first + k).ptr;
      *p++ = ',';
      const TDateTimeParts t{2000 + r[0], r[1], r[2], r[3], r[4], r[5], r[6] * 256 + r[7]};
      p = PutTime(p, t, ' ');
      *p++ = '.';
      *p++ = static_cast<char>('0' + t.msec / 100);
      p = Put2(p, t.msec % 100);
      for (int c = 0; c < h.n; ++c) {
        double v = 0;
        uint16_t st = 0;
        std::memcpy(&v, r + 10 + 10 * c, 8);
        std::memcpy(&st, r + 18 + 10 * c, 2);
        *p++ = ',';
        if (st & kBreakMask) {
          std::memcpy(p, "-.--", 4);
          p += 4;
        } else {
          p = std::to_chars(p, p + 40, v, std::chars_format::fixed, h.decimals[static_cast<size_t>(c)]).ptr;
        }
      }
      *p++ = '\n';
      o.Done(p);
    }
  }
  ::close(fd);
}

// The workbook's frame as the program wrote it: frames[0] what precedes the first
// data row, frames[s] what lies between the last row of sheet s and the first of
// sheet s + 1 (the end of one sheet, the start and header row of the next), the
// last one what follows the last row. The plain reader copies these and writes the
// rows; they are cut out before anything is timed.
std::vector<std::string> WorkbookFrames(const std::vector<uint8_t>& workbook) {
  const std::string wb(workbook.begin(), workbook.end());
  std::vector<size_t> starts, ends;  // of each sheet's data rows
  for (size_t t = wb.find("<Table"); t != std::string::npos; t = wb.find("<Table", t + 1)) {
    starts.push_back(wb.find("<Row>", wb.find("<Row>", t) + 1));
    ends.push_back(wb.find("</Table>", t));
  }
  std::vector<std::string> frames{wb.substr(0, starts.at(0))};
  for (size_t i = 1; i < starts.size(); ++i) frames.push_back(wb.substr(ends[i - 1], starts[i] - ends[i - 1]));
  frames.push_back(wb.substr(ends.back()));
  return frames;
}

// The rows of an NHD file (768 + 160N, N little-endian words each, row r at the
// start time + r intervals) to the CSV export's text, or to the workbook's rows
// between the frames of WorkbookFrames when `xml`.
void PlainNhd(const std::string& source, const std::string& out, bool xml, const std::vector<std::string>& frames) {
  const THeader h = HeaderOf(source);
  TPlainOut o(out);
  if (xml) {
    o.Put(frames[0]);
  } else {
    std::string head = "\xEF\xBB\xBF" + TranslateText("Index") + "," + TranslateText("Time");
    for (int c = 0; c < h.n; ++c)
      head += "," + h.names[static_cast<size_t>(c)] + "(" + h.units[static_cast<size_t>(c)] + ")";
    o.Put(head + "\r\n");
  }
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const size_t rowLen = 2 * static_cast<size_t>(h.n);
  std::vector<uint8_t> chunk(rowLen * 1024);
  int64_t index = 1;
  for (int64_t first = 0; first < h.rows; first += 1024) {
    const int64_t rows = std::min<int64_t>(1024, h.rows - first);
    const auto off = static_cast<off_t>(768 + 160 * h.n + first * static_cast<int64_t>(rowLen));
    if (::pread(fd, chunk.data(), rowLen * rows, off) != static_cast<ssize_t>(rowLen * rows)) std::abort();
    for (int64_t k = 0; k < rows; ++k) {
      if (xml && index > 65535) {
        o.Put(frames.at(static_cast<size_t>((first + k) / 65535)));
        index = 1;
      }
      const uint8_t* r = chunk.data() + k * rowLen;
      char* p = o.Room(256 + 80 * static_cast<size_t>(h.n));
      const TDateTime tick = h.start + static_cast<double>(first + k) * h.interval / kSecPerDay;
      const TDateTimeParts t = DecodeDateTime(tick);
      if (xml) {
        static const char kRow[] = "<Row>\n<Cell><Data ss:Type=\"Number\">";
        std::memcpy(p, kRow, sizeof kRow - 1);
        p += sizeof kRow - 1;
        p = std::to_chars(p, p + 16, index).ptr;
        static const char kTime[] = "</Data></Cell>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"DateTime\">";
        std::memcpy(p, kTime, sizeof kTime - 1);
        p += sizeof kTime - 1;
        p = PutTime(p, t, 'T');
        static const char kEnd[] = "</Data></Cell>\n";
        std::memcpy(p, kEnd, sizeof kEnd - 1);
        p += sizeof kEnd - 1;
      } else {
        p = std::to_chars(p, p + 16, index).ptr;
        *p++ = ',';
        p = PutTime(p, t, ' ');
      }
      for (int c = 0; c < h.n; ++c) {
        const uint16_t raw = static_cast<uint16_t>(r[2 * c] | r[2 * c + 1] << 8);
        const auto cs = static_cast<size_t>(c);
        const double v = h.lo[cs] + (raw / h.fullScale) * (h.hi[cs] - h.lo[cs]);
        const bool brk = h.breakWord && raw == 65535;
        if (xml) {
          static const char kNum[] = "<Cell><Data ss:Type=\"Number\">";
          static const char kStr[] = "<Cell><Data ss:Type=\"String\">";
          std::memcpy(p, brk ? kStr : kNum, sizeof kNum - 1);
          p += sizeof kNum - 1;
        } else {
          *p++ = ',';
        }
        if (brk) {
          std::memcpy(p, "-.--", 4);
          p += 4;
        } else {
          p = std::to_chars(p, p + 40, v, std::chars_format::fixed, h.decimals[cs]).ptr;
        }
        if (xml) {
          static const char kEnd[] = "</Data></Cell>\n";
          std::memcpy(p, kEnd, sizeof kEnd - 1);
          p += sizeof kEnd - 1;
        }
      }
      if (xml) {
        std::memcpy(p, "</Row>\n", 7);
        p += 7;
      } else {
        *p++ = '\r';
        *p++ = '\n';
      }
      o.Done(p);
      ++index;
    }
  }
  if (xml) o.Put(frames.back());
  ::close(fd);
}

int RunCli(const std::string& args) {
  const std::string cmd = std::string(QOR_CLI_PATH) + " " + args;
  return std::system(cmd.c_str());
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/qor-dump-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string uhd = dir + "/dump.UHD", nhd = dir + "/export.NHD";
  {
    TSampleSpec spec;
    spec.Kind = hfkUHD;
    spec.Channels = 32;
    spec.Rows = rows;
    WriteSampleFile(uhd, spec);
    spec.Kind = hfkNHD;
    spec.Channels = 16;
    WriteSampleFile(nhd, spec);
  }
  // The interface language is the program's default for both sides.
  const std::string q = "'";
  struct TCase {
    const char* name;
    std::function<void()> run;
    std::string out;
    std::vector<double> times;
  };
  std::vector<TCase> cases;
  cases.push_back({"dump (qor-cli)",
                   [&] { RunCli("dump " + q + uhd + q + " > " + q + dir + "/dump.csv" + q); },
                   dir + "/dump.csv",
                   {}});
  cases.push_back(
      {"dump (plain reader)", [&] { PlainDumpUhd(uhd, dir + "/plain-dump.csv"); }, dir + "/plain-dump.csv", {}});
  cases.push_back(
      {"CSV export (qor-cli)",
       [&] { RunCli("export " + q + nhd + q + " --out " + q + dir + "/export.csv" + q + " --overwrite 2>/dev/null"); },
       dir + "/export.csv",
       {}});
  cases.push_back({"CSV export (plain reader)",
                   [&] { PlainNhd(nhd, dir + "/plain-export.csv", false, {}); },
                   dir + "/plain-export.csv",
                   {}});
  std::vector<std::string> frames;
  cases.push_back(
      {"XML workbook (qor-cli)",
       [&] { RunCli("export " + q + nhd + q + " --out " + q + dir + "/export.xls" + q + " --overwrite 2>/dev/null"); },
       dir + "/export.xls",
       {}});
  cases.push_back({"XML workbook (plain reader)",
                   [&] { PlainNhd(nhd, dir + "/plain-export.xls", true, frames); },
                   dir + "/plain-export.xls",
                   {}});

  // Same bytes first (the workbook's plain reader copies the program's frame).
  for (size_t i = 0; i < cases.size(); i += 2) {
    cases[i].run();
    if (i == 4) frames = WorkbookFrames(ReadAll(cases[i].out));
    cases[i + 1].run();
    if (ReadAll(cases[i].out) != ReadAll(cases[i + 1].out)) {
      std::fprintf(stderr, "%s: the plain reader's bytes differ from the program's\n", cases[i].name);
      return 1;
    }
  }
  for (int r = 0; r < reps; ++r)
    for (size_t k = 0; k < cases.size(); ++k) {
      TCase& c = cases[(k + static_cast<size_t>(r)) % cases.size()];
      c.times.push_back(Seconds(c.run));
    }
  std::printf("%d rows, %d interleaved repetitions, medians\n", rows, reps);
  for (size_t i = 0; i < cases.size(); i += 2) {
    const double prog = Median(cases[i].times), plain = Median(cases[i + 1].times);
    std::printf("%-28s %8.3f s\n%-28s %8.3f s   ratio %.2f\n", cases[i].name, prog, cases[i + 1].name, plain,
                prog / plain);
  }
  for (const auto& c : cases) std::remove(c.out.c_str());
  std::remove(uhd.c_str());
  std::remove(nhd.c_str());
  std::remove(dir.c_str());
  return 0;
}

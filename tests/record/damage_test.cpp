// Files damaged under their reader: another program cuts a history file while it is
// open. Every way of reading rows (the cache, the iteration by time, the worker of
// the statistics and the export, the overview of the trend view) stops at the first
// row that is gone with the end-of-file error, in both kinds alike, and never hands
// out a row it did not read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/text.h"
#include "record/rec_overview.h"
#include "record/sample_file.h"
#include "record_test_util.h"

using namespace qor;
using namespace qor::test;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 1, 5, 8, 0, 0);

// The rows a reader handed out, with the value of channel 1, and the error it ended with.
struct TReadResult {
  std::vector<std::pair<int, double>> rows;
  std::string error;
};

using DamagedFileTest = LoopRecordTest;

}  // namespace

TEST_F(DamagedFileTest, AFileThatShrinksWhileItIsReadFailsEveryReaderAtTheFirstRowGone) {
  using TReader = std::function<TReadResult(TRecFile&, EventLoop&)>;
  const std::pair<const char*, TReader> readers[] = {
      {"cache",
       [](TRecFile& f, EventLoop&) {
         TReadResult r;
         try {
           for (int row = 0; row < f.RowCount(); ++row) r.rows.emplace_back(row, f.GetCell(row, 1));
         } catch (const EQor& e) {
           r.error = e.what();
         }
         return r;
       }},
      {"by time",
       [](TRecFile& f, EventLoop&) {
         TReadResult r;
         try {
           f.IterateData1([&](int row, int, const TChRow* p) { r.rows.emplace_back(row, +p->cp[1].Value); },
                          f.StartTime(), f.EndTime(), 1, true);
         } catch (const EQor& e) {
           r.error = e.what();
         }
         return r;
       }},
      {"worker",
       [](TRecFile& f, EventLoop& loop) {
         TReadResult r;
         bool finished = false;
         auto t = f.ThreadIterate([&](int code, int) { finished = finished || code == kProgressFinished; },
                                  [&](int row, int, const TChRow* p) { r.rows.emplace_back(row, +p->cp[1].Value); },
                                  f.StartTime(), f.EndTime(), 1, true);
         EXPECT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(120)));
         r.error = t->ErrorMessage();
         return r;
       }},
      {"overview",
       [](TRecFile& f, EventLoop& loop) {
         TReadResult r;
         TRecOverview ov(f);
         bool finished = false;
         ov.Start([&](int code, int) { finished = finished || code == kProgressFinished; });
         EXPECT_TRUE(loop.RunUntil([&] { return finished; }, std::chrono::seconds(120)));
         for (int row = 0; row < ov.RowsSeen(); ++row) r.rows.emplace_back(row, f.GetCell(row, 1));
         r.error = ov.ErrorMessage();
         return r;
       }},
  };
  for (const THistFileKind kind : {hfkNHD, hfkUHD}) {
    const char* ext = kind == hfkNHD ? "NHD" : "UHD";
    TSampleSpec spec;
    spec.Kind = kind;
    spec.Rows = 3000;
    spec.Channels = 2;
    spec.Start = kStart;
    const std::string wholeName = dir.File(Format("whole.%s", ext));
    WriteSampleFile(wholeName, spec);
    auto whole = OpenForRead(wholeName);
    ASSERT_EQ(whole->RowCount(), 3000);
    const auto bytes = ReadFileBytes(wholeName);
    const uint64_t rowLen = kind == hfkNHD ? 2 * 2 : RowLen(2);
    const uint64_t row0 = kind == hfkNHD ? TNhdFile::RowOffset(2, 0) : TUhdFile::RowOffset(2, 0);
    for (const auto& [what, read] : readers) {
      SCOPED_TRACE(std::string(ext) + " " + what);
      const std::string name = dir.File(Format("cut_%s.%s", what, ext));
      WriteFileBytes(name, std::string(bytes.begin(), bytes.end()));
      auto f = OpenForRead(name);
      ASSERT_EQ(f->RowCount(), 3000);
      // 1100 whole rows and a part of the next are left, after the header was read.
      WriteFileBytes(name,
                     std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(row0 + 1100 * rowLen + 3)));
      const TReadResult r = read(*f, loop);
      EXPECT_EQ(r.error, "Reached the end of the file at row 1100.");
      // Rows come in blocks of 1024: the first block is whole, the second is not.
      EXPECT_EQ(r.rows.size(), 1024u);
      for (const auto& [row, value] : r.rows) {
        ASSERT_LT(row, 1100);
        ASSERT_DOUBLE_EQ(value, whole->GetCell(row, 1)) << row;
      }
      // A failed block is not taken for read: asking again fails again.
      EXPECT_THROW(f->GetCell(1099, 1), EOSError);
      EXPECT_DOUBLE_EQ(f->GetCell(1023, 1), whole->GetCell(1023, 1));
    }
  }
}

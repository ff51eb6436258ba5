// The record files the data-tool tests run on: a fixture file (rec_fixtures.h)
// starting at T0(), written into a temporary folder of its own and opened for
// reading.
#pragma once

#include <memory>
#include <string>

#include "core/async_file.h"
#include "rec_fixtures.h"
#include "test_support.h"

namespace qor::test {

inline TDateTime T0() { return EncodeDateTime(2026, 1, 5, 8, 0, 0); }

// A fixture of `rows` rows from T0(), everything else as TFixtureSpec has it.
inline TFixtureSpec ToolSpec(int rows) {
  TFixtureSpec s;
  s.start = T0();
  s.rows = rows;
  return s;
}

// The file of spec `s`, "a.NHD" or "a.UHD" in `dir`; other files of the test
// (the export target) go beside it.
struct TToolFile {
  TToolFile(THistFileKind aKind, const TFixtureSpec& s) : path(dir.File(aKind == hfkUHD ? "a.UHD" : "a.NHD")) {
    (aKind == hfkUHD ? MakeUhdFile : MakeNhdFile)(path, s);
  }
  std::unique_ptr<TRecFile> Open() const { return OpenRecFile(path); }
  std::string File(const std::string& name) const { return dir.File(name); }

  TempDir dir;
  std::string path;
};

// Gives row `row` of a UHD file of `chans` channels the month 13: the block holding
// the row can no longer be read, the other blocks can.
inline void SpoilUhdRowTime(const std::string& path, int chans, int row) {
  TAsyncFile raw(path);
  const uint8_t month = 13;
  raw.Write(TUhdFile::RowOffset(chans, row) + 1, 1, &month);
}

}  // namespace qor::test

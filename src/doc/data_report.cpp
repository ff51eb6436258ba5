/*
 * Builds the printable table of a file's rows: headings first, then one flat list of cells, line
 * after line, filled while IterateData visits every aStep-th row.
 */
#include "doc/data_report.h"

#include <algorithm>

#include "core/i18n.h"
#include "record/rec_file.h"

namespace qor {

int GridLineCount(int aRowLo, int aRowHi, int aStep) {
  if (aStep < 1 || aRowHi < aRowLo) return 0;
  // Only full steps count: rows 0 to 9 at step 3 give 10 / 3 = 3. The 64-bit difference cannot
  // overflow.
  return static_cast<int>((static_cast<int64_t>(aRowHi) - aRowLo + 1) / aStep);
}

std::string ChannelColumnTitle(const TRecFile& aFile, int aCol) {
  const TRecChan* ch = aFile.GetRecChan(aCol);
  if (!ch) return std::string();
  return ch->ChName() + "(" + ch->ChUnit() + ")";
}

TReportTable FillReport(TRecFile& aFile, int aRowLo, int aRowHi, int aStep, TDateTime aPrintTime) {
  TReportTable t;
  t.Title = aFile.DeviceName() + TranslateText(" Data Report");
  t.PrintTime = TranslateText("Print Time:") + FormatDateTime("yyyy-mm-dd hh:nn:ss", aPrintTime);
  const int cols = aFile.ColCount();
  t.Columns.push_back(TranslateText("Index"));
  t.Columns.push_back(TranslateText("Time"));
  for (int c = 0; c < cols; ++c) t.Columns.push_back(ChannelColumnTitle(aFile, c));
  // Returns the headings alone and keeps a zero step out of the divisions below.
  if (aStep < 1) return t;
  aRowLo = std::max(aRowLo, 0);
  aRowHi = std::min(aRowHi, aFile.RowCount() - 1);
  if (aRowHi < aRowLo) return t;
  t.Cells.reserve(static_cast<size_t>((aRowHi - aRowLo) / aStep + 1) * t.Columns.size());
  aFile.IterateData(
      [&](int aRow, int aLen, const TChRow* aChRow) {
        t.Cells.push_back(std::to_string(aRow / aStep));
        t.Cells.push_back(FormatDateTime("yyyy-mm-dd hh:nn:ss", aChRow->Tick));
        for (int c = 0; c < cols; ++c) {
          std::string s;
          // A row with fewer values gets empty cells, so each line still has as many cells as
          // there are columns.
          if (c < aLen) aFile.AppendCellz(s, aRow, c);
          t.Cells.push_back(std::move(s));
        }
      },
      aRowLo, aRowHi, aStep, true);
  return t;
}

}  // namespace qor

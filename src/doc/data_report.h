// The content of a grid's printed data report, gathered without any window: the
// title, the print time, the column titles and one line of cell texts per reported
// row. The GUI lays it out on pages; tests read it directly.
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"

namespace qor {

class TRecFile;

// More lines than this are not printed: the range is narrowed first.
constexpr int kReportMaxLines = 1350;

// Lines a grid shows for rows aRowLo..aRowHi with row step aStep: (hi - lo + 1) div n.
int GridLineCount(int aRowLo, int aRowHi, int aStep);

// The grid's and the report's header of channel column c: name "(" unit ")".
std::string ChannelColumnTitle(const TRecFile& aFile, int aCol);

struct TReportTable {
  std::string Title;                 // device name + " Data Report" (translated)
  std::string PrintTime;             // "Print Time:" (translated) + yyyy-mm-dd hh:nn:ss
  std::vector<std::string> Columns;  // "Index", "Time" (translated), then one per channel
  std::vector<std::string> Cells;    // row-major, Columns.size() per line

  int LineCount() const { return Columns.empty() ? 0 : static_cast<int>(Cells.size() / Columns.size()); }
  const std::string& Cell(int aLine, int aCol) const {
    return Cells[static_cast<size_t>(aLine) * Columns.size() + aCol];
  }
};

// Every aStep-th row of aRowLo..aRowHi in engineering units: index aRow div aStep,
// the row's time as yyyy-mm-dd hh:nn:ss, then each channel's cell text.
TReportTable FillReport(TRecFile& aFile, int aRowLo, int aRowHi, int aStep, TDateTime aPrintTime);

}  // namespace qor

/*
 * Searches a record file for a value within a tolerance, and overwrites the cells of one channel
 * that lie beyond a limit. InitFind has to accept the inputs before FindNext is called; from then
 * on FRow carries the position from call to call. Both operations skip points with a break bit.
 */
#include "doc/find_replace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/i18n.h"
#include "core/text.h"
#include "record/rec_file.h"

namespace qor {

std::vector<std::string> ChannelNames(const TRecFile& file) {
  std::vector<std::string> names;
  for (int c = 0; c < file.ColCount(); ++c) {
    const TRecChan* ch = file.GetRecChan(c);
    // A missing channel still gets an empty entry, so that list positions stay equal to column
    // numbers.
    names.push_back(ch ? ch->ChName() : std::string());
  }
  return names;
}

std::vector<std::string> FindChannelList(const TRecFile& file) {
  std::vector<std::string> list{TranslateText("All channels")};
  for (auto& name : ChannelNames(file)) list.push_back(std::move(name));
  return list;
}

std::string TFindState::NotFoundMessage() { return TranslateText("Not found data!"); }

TInputCheck TFindState::InitFind(const std::string& valueText, const std::string& tolText, int chanListIndex, bool down,
                                 TFindStart start, int currentRow, int rowCount) {
  // Cleared before the checks, so a refused input cannot leave an older search running.
  FRow = -1;
  double value = 0;
  if (!TextToNumber(valueText, value)) return TInputCheck::Refuse(N_("Please enter an float"), TInputField::Value);
  double tol = -1;
  // An unreadable text becomes -1 and so shares the refusal of negative numbers. Zero is accepted
  // and asks for an exact match.
  if (!TextToNumber(tolText, tol)) tol = -1;
  if (tol < 0) return TInputCheck::Refuse(N_("Please enter an float greater than zero"), TInputField::Tolerance);
  FToFind = value;
  FTol = tol;
  // List entry 0 becomes -1, all channels; entry 3 becomes column 2.
  FChan = chanListIndex - 1;
  FDown = down;
  switch (start) {
    case fsStartTime: FRow = 0; break;
    case fsEndTime: FRow = rowCount - 1; break;
    case fsCurrentPosition: FRow = currentRow; break;
  }
  return TInputCheck::Accept();
}

int TFindState::FindNext(TRecFile& file) {
  const int rows = file.RowCount();
  const int cols = file.ColCount();
  // A channel the file does not have matches nothing (the list was made for another file).
  const int c0 = FChan < 0 ? 0 : FChan;
  const int c1 = FChan < 0 ? cols : std::min(FChan + 1, cols);
  const int dir = FDown ? 1 : -1;
  while (FRow >= 0 && FRow < rows) {
    const int row = FRow;
    // Stepping on before the cells are tested lets the next call start behind a match. A row with
    // several matching channels is therefore reported once.
    FRow += dir;
    for (int c = c0; c < c1; ++c) {
      const TChPointU* pt = file.GetChPts(row, c);
      if (!(pt->status & kBreakMask) && std::fabs(pt->Value - FToFind) <= FTol) return row;
    }
  }
  return -1;
}

int Replace(TRecFile& file, int aChan, TDateTime aX1, TDateTime aX2, double aValue, bool aLo) {
  int first = 0, last = -1;
  file.RangeTimeToRow(aX1, aX2, first, last);
  // The rows are found first and written together: a write per cell would keep the
  // user waiting for seconds on a long file.
  std::vector<int> rows;
  for (int row = first; row <= last; ++row) {
    const TChPointU* pt = file.GetChPts(row, aChan);
    if (pt->status & kBreakMask) continue;
    const double v = pt->Value;
    // The comparison is strict: with a high limit of 100, a value of 100.5 is rewritten, while 100
    // stays and is not counted.
    if (aLo ? v < aValue : v > aValue) rows.push_back(row);
  }
  file.WriteColumnCells(aChan, rows, aValue);
  return static_cast<int>(rows.size());
}

std::string ReplaceMessage(int count) {
  return Format(TranslateText("%d rows were found and replaced.").c_str(), count);
}

}  // namespace qor

// Find (with Find Next) and Replace on a record file. The find state lives as long
// as the document's find dialog, so a search continues where it stopped; Replace
// writes into the record file itself.
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"
#include "doc/range_checks.h"

namespace qor {

class TRecFile;

// "Start position" of the find dialog.
enum TFindStart { fsStartTime, fsEndTime, fsCurrentPosition };

// The channel list of the find dialog: "All channels", then every channel's name.
std::vector<std::string> FindChannelList(const TRecFile& file);
// The channel list of the replace dialog: every channel's name.
std::vector<std::string> ChannelNames(const TRecFile& file);

class TFindState {
 public:
  // Reads the dialog's inputs: the value and tolerance texts, the position in the
  // channel list (0 = all channels), the direction and the start position; the
  // view's current row is used for fsCurrentPosition. A refused input names the
  // field to focus and leaves no search in progress.
  TInputCheck InitFind(const std::string& valueText, const std::string& tolText, int chanListIndex, bool down,
                       TFindStart start, int currentRow, int rowCount);
  // Searches from the next row to test. The row of the first match (the view's new
  // row), or -1 when the search left the rows ("Not found data!", NotFoundMessage()).
  // Points with a break bit hold no value and never match.
  int FindNext(TRecFile& file);
  // A search is in progress and can be continued (Find Next).
  bool CanNext(int rowCount) const { return FRow >= 0 && FRow < rowCount; }
  // Any change of the inputs, and every showing of the dialog, ends the search.
  void Reset() { FRow = -1; }
  static std::string NotFoundMessage();

  double FToFind = 0;
  double FTol = 0.05;
  int FChan = -1;  // -1 = all channels
  bool FDown = true;
  int FRow = -1;  // the next row to test
};

// High replace (aLo false) writes aValue over every value above it, low replace over
// every value below it, for channel aChan in the rows from aX1 to aX2. Points with a
// break bit hold no value and are left alone. Returns the number of rows written.
int Replace(TRecFile& file, int aChan, TDateTime aX1, TDateTime aX2, double aValue, bool aLo);
// "%d rows were found and replaced." (translated; "共查找替换%d行数据。" in Chinese).
std::string ReplaceMessage(int count);

}  // namespace qor

// The main window's command set: every named command with its caption, shortcut
// and the rule that turns the process state into enabled, visible and checked.
// The rules are plain functions of a state snapshot, so they can be checked without
// windows and are re-applied whenever the GUI goes idle.
#pragma once

#include <array>
#include <cstddef>

namespace qor::ui {

enum class TCmd : int {
  FileOpen,
  FileExport,
  FileNew,
  FileHis,
  FileSave,
  FileMerge,
  FilePrint,
  FilePreview,
  FileClose,
  FileExit,
  EditCopy,
  EditSelectAll,
  EditFind,
  EditFindNext,
  EditRangeSet,
  EditGoto,
  EditReplace,
  ViewDigit,
  ViewTrend,
  ViewDataGrid,
  ViewPolar,
  ViewBar,
  ViewSumData,
  ViewFileInfo,
  ViewTooBar,
  ViewStatusBar,
  ViewEvent,
  OnlineStart,
  OnlineStop,
  OnlineRoll,
  CurveSetting,
  CurveShowAll,
  CurveHideAll,
  CurvePriorX,
  CurveNextX,
  ToolStatData,
  ToolAlarmSummary,
  ToolComSet,
  ToolViewSet,
  ToolAppSet,
  RunSingle,
  RunMulti,
  LangChinese,
  LangEnglish,
  RecSim,
  WindowCascade,
  WindowTileHorz,
  WindowTileVert,
  WindowMinimizeAll,
  WindowArrangeAll,
  HelpContent,
  HelpAbout,
  Count
};
constexpr size_t kCmdCount = static_cast<size_t>(TCmd::Count);

// What the active child window of the frame is.
enum class TChildKind { None, Trend, Grid, OtherView, Other };

// The process state the rules read, taken fresh each time they are applied.
struct TCmdState {
  bool doc = false;  // a document is active
  TChildKind child = TChildKind::None;
  bool docHasDevice = false;  // the active document is a device's real data
  bool docIsNhd = false;      // its record file is an NHD file
  bool docIsReal = false;
  bool docIsRoll = false;
  bool findCanNext = false;  // its find dialog exists and can search on
  bool online = false;       // the device tree is active
  bool multiDevice = false;
  bool singleDevice = false;  // single-device operation has its device
  bool singleDeviceActive = false;
  bool singleCanSave = false;
  bool chinese = false;  // the user-interface language is "zh_CN"
  bool toolbarVisible = true;
  bool statusBarVisible = true;
  bool eventViewVisible = false;
  bool recSimVisible = false;  // the hidden RecSim item has been shown
  bool hasChildren = false;    // the frame holds child windows
};

struct TCmdFlags {
  bool enabled = true;
  bool visible = true;
  bool checked = false;
};

// The enabling, visibility and check rule of one command. Whether the command's
// effect exists in this build (its dialog or view) is the caller's part.
TCmdFlags CommandRule(TCmd cmd, const TCmdState& s);

// The Curve menu as a whole: a document with the trend view as the active child.
bool CurveMenuEnabled(const TCmdState& s);

struct TCmdInfo {
  TCmd cmd;
  const char* name;         // the command's name: object name of its action
  const char* caption;      // source text of the caption (toolbar, hint)
  const char* menuCaption;  // source text of the menu item when it differs, else nullptr
  const char* shortcut;     // portable key sequence text, or nullptr
  bool checkable;
};

const TCmdInfo& CommandInfo(TCmd cmd);

// Toolbar order; TCmd::Count marks a group separator.
const std::array<TCmd, 23>& ToolbarLayout();

}  // namespace qor::ui

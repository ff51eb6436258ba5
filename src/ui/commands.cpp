/*
 * Holds the fixed table of commands and turns a snapshot of the process state into the enabled,
 * visible and checked flags of one command. The table is indexed directly by the numeric value of
 * TCmd, and a compile-time check keeps its rows in step with the enum. The rules read nothing but
 * the snapshot they are given, so equal states give equal flags and the calls need no particular
 * order. A separate list fixes the toolbar order and uses the enum's end value for the gaps
 * between groups.
 */
#include "ui/commands.h"

#include <stdexcept>

#include "core/i18n.h"

namespace qor::ui {

namespace {

// Captions are English source texts, translated where they are shown.
constexpr std::array<TCmdInfo, kCmdCount> kCommands = {{
    {TCmd::FileOpen, "FileOpen", N_("&Open"), N_("&Open File..."), "Ctrl+O", false},
    {TCmd::FileExport, "FileExport", N_("&Excel Export"), nullptr, nullptr, false},
    {TCmd::FileNew, "FileNew", N_("Acquire &Real-time Data..."), nullptr, "Ctrl+R", false},
    {TCmd::FileHis, "FileHis", N_("Acquire &History Data..."), nullptr, nullptr, false},
    {TCmd::FileSave, "FileSave", N_("&Save File"), nullptr, "Ctrl+S", false},
    {TCmd::FileMerge, "FileMerge", N_("&Merge History File"), nullptr, nullptr, false},
    {TCmd::FilePrint, "FilePrint", N_("&Print"), nullptr, "Ctrl+P", false},
    {TCmd::FilePreview, "FilePreview", N_("Print Pre&view"), nullptr, nullptr, false},
    {TCmd::FileClose, "FileClose", N_("Close &Window"), nullptr, "Ctrl+F4", false},
    {TCmd::FileExit, "FileExit", N_("E&xit"), N_("Exit Application(&X)"), nullptr, false},
    {TCmd::EditCopy, "EditCopy", N_("&Copy"), nullptr, "Ctrl+C", false},
    {TCmd::EditSelectAll, "EditSelectAll", N_("Select All"), nullptr, "Ctrl+A", false},
    {TCmd::EditFind, "EditFind", N_("&Find..."), nullptr, "Ctrl+F", false},
    {TCmd::EditFindNext, "EditFindNext", N_("Find &Next..."), nullptr, "F3", false},
    {TCmd::EditRangeSet, "EditRangeSet", N_("&Range Setting..."), nullptr, nullptr, false},
    {TCmd::EditGoto, "EditGoto", N_("&Goto..."), nullptr, nullptr, false},
    {TCmd::EditReplace, "EditReplace", N_("Replace"), nullptr, "Ctrl+H", false},
    {TCmd::ViewDigit, "ViewDigit", N_("Digit View"), nullptr, nullptr, false},
    {TCmd::ViewTrend, "ViewTrend", N_("Trend View"), nullptr, nullptr, false},
    {TCmd::ViewDataGrid, "ViewDataGrid", N_("Data List"), nullptr, nullptr, false},
    {TCmd::ViewPolar, "ViewPolar", N_("Polar Chart"), N_("Polar View"), nullptr, false},
    {TCmd::ViewBar, "ViewBar", N_("Bar View"), nullptr, nullptr, false},
    {TCmd::ViewSumData, "ViewSumData", N_("Accumulation &Report"), nullptr, nullptr, false},
    {TCmd::ViewFileInfo, "ViewFileInfo", N_("&File Info..."), nullptr, nullptr, false},
    {TCmd::ViewTooBar, "ViewTooBar", N_("&Toolbar"), nullptr, nullptr, true},
    {TCmd::ViewStatusBar, "ViewStatusBar", N_("&Status Bar"), nullptr, nullptr, true},
    {TCmd::ViewEvent, "ViewEvent", N_("Event View"), nullptr, nullptr, true},
    {TCmd::OnlineStart, "OnlineStart", N_("&Start Real-time Record"), nullptr, nullptr, false},
    {TCmd::OnlineStop, "OnlineStop", N_("S&top Real-time Record"), nullptr, nullptr, false},
    {TCmd::OnlineRoll, "OnlineRoll", N_("&Roll Screen"), nullptr, nullptr, true},
    {TCmd::CurveSetting, "CurveSetting", N_("&Curve Setting"), nullptr, nullptr, false},
    {TCmd::CurveShowAll, "CurveShowAll", N_("&Show All"), nullptr, nullptr, false},
    {TCmd::CurveHideAll, "CurveHideAll", N_("&Hide All"), nullptr, nullptr, false},
    {TCmd::CurvePriorX, "CurvePriorX", N_("&Prior 4 Curve"), nullptr, nullptr, false},
    {TCmd::CurveNextX, "CurveNextX", N_("&Next 4 Curve"), nullptr, nullptr, false},
    {TCmd::ToolStatData, "ToolStatData", N_("&Statistic Data"), nullptr, nullptr, false},
    {TCmd::ToolAlarmSummary, "ToolAlarmSummary", N_("Alar&m Summary"), nullptr, nullptr, false},
    {TCmd::ToolComSet, "ToolComSet", N_("&Comm Setting..."), nullptr, nullptr, false},
    {TCmd::ToolViewSet, "ToolViewSet", N_("&Display Setting..."), nullptr, nullptr, false},
    {TCmd::ToolAppSet, "ToolAppSet", N_("&Application Setting..."), nullptr, nullptr, false},
    {TCmd::RunSingle, "miSingleDevice", N_("Single Device"), nullptr, nullptr, true},
    {TCmd::RunMulti, "miMultiDevice", N_("Multi Device"), nullptr, nullptr, true},
    {TCmd::LangChinese, "miChinese", N_("&Chinese"), nullptr, nullptr, true},
    {TCmd::LangEnglish, "miEnglish", N_("&English"), nullptr, nullptr, true},
    {TCmd::RecSim, "miRecSim", N_("RecSim"), nullptr, nullptr, false},
    {TCmd::WindowCascade, "WindowCascade", N_("&Cascade"), nullptr, nullptr, false},
    {TCmd::WindowTileHorz, "WindowTileHorizontal", N_("&Tile Horizontally"), nullptr, nullptr, false},
    {TCmd::WindowTileVert, "WindowTileVertical", N_("Tile &Vertically"), nullptr, nullptr, false},
    {TCmd::WindowMinimizeAll, "WindowMinimizeAll", N_("&Minimize All"), nullptr, nullptr, false},
    {TCmd::WindowArrangeAll, "WindowArrange", N_("&Arrange All"), nullptr, nullptr, false},
    {TCmd::HelpContent, "HelpContent", N_("&Help"), nullptr, "F1", false},
    {TCmd::HelpAbout, "HelpAbout", N_("&About..."), nullptr, nullptr, false},
}};

// Compares each row's cmd with its position while compiling. If FileOpen and FileExport changed
// places, row 0 would hold value 1 and the build would stop. A row left out is caught too: the
// array size is fixed at kCmdCount, so the unfilled last row is zeroed and its cmd 0 does not
// match its index.
constexpr bool TableInOrder() {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<size_t>(kCommands[i].cmd) != i) return false;
  return true;
}
static_assert(TableInOrder(), "the command table follows the order of TCmd");

// Count has no row in the table, so it cannot be mistaken for a command. Code that walks the
// layout has to test for it before calling CommandInfo, which throws on it.
constexpr TCmd kSep = TCmd::Count;
// 19 buttons and 4 separators. The size is repeated in the return type of ToolbarLayout, here and
// in the header, so all three change together. With too few entries the rest would be zero, which
// is FileOpen and not a separator.
constexpr std::array<TCmd, 23> kToolbar = {TCmd::FileOpen,      TCmd::FileNew,
                                           TCmd::OnlineStart,   TCmd::OnlineStop,
                                           TCmd::FileSave,      kSep,
                                           TCmd::ViewTrend,     TCmd::ViewDataGrid,
                                           TCmd::ViewSumData,   TCmd::ViewFileInfo,
                                           TCmd::ToolStatData,  kSep,
                                           TCmd::FileExport,    TCmd::FilePrint,
                                           TCmd::FilePreview,   kSep,
                                           TCmd::EditCopy,      TCmd::EditFind,
                                           TCmd::EditFindNext,  kSep,
                                           TCmd::WindowCascade, TCmd::WindowTileHorz,
                                           TCmd::WindowTileVert};

// None and Other fail the test, so an active document alone is not enough for export and print.
bool IsView(TChildKind k) { return k == TChildKind::Trend || k == TChildKind::Grid || k == TChildKind::OtherView; }

}  // namespace

// The cast to size_t makes a negative value huge, so the one comparison rejects values on both
// sides of the table as well as Count. The reference is to a constant table and stays valid for
// the whole run.
const TCmdInfo& CommandInfo(TCmd cmd) {
  const auto i = static_cast<size_t>(cmd);
  if (i >= kCommands.size()) throw std::out_of_range("CommandInfo");
  return kCommands[i];
}

const std::array<TCmd, 23>& ToolbarLayout() { return kToolbar; }

// CommandRule uses this same test for the five curve commands, so the menu and its items cannot
// disagree.
bool CurveMenuEnabled(const TCmdState& s) { return s.doc && s.child == TChildKind::Trend; }

// Starts from enabled, visible and unchecked, and each case changes just the flags its rule
// concerns. All enumerators are listed and there is no default label, so a compiler with switch
// warnings on can point out a new command that has no rule yet.
TCmdFlags CommandRule(TCmd cmd, const TCmdState& s) {
  TCmdFlags f;
  switch (cmd) {
    // These depend on no state and keep the starting flags.
    case TCmd::FileOpen:
    case TCmd::FileExit:
    case TCmd::ToolViewSet:
    case TCmd::ToolAppSet:
    case TCmd::HelpContent:
    case TCmd::HelpAbout: break;
    // Needs one of the three view kinds in front and a document that is not a device's live data.
    case TCmd::FileExport: f.enabled = s.doc && IsView(s.child) && !s.docHasDevice; break;
    case TCmd::FileNew: f.enabled = !s.multiDevice; break;
    // Disabled only when the single device exists and is active; with no device at all it stays
    // enabled. Visibility is decided separately, so in multi-device operation the command can be
    // enabled and still hidden.
    case TCmd::FileHis:
      f.enabled = !s.singleDevice || !s.singleDeviceActive;
      f.visible = !s.multiDevice;
      break;
    case TCmd::FileSave: f.enabled = s.singleDevice && s.singleCanSave; break;
    case TCmd::FileMerge: f.visible = !s.multiDevice; break;
    case TCmd::FilePrint:
    case TCmd::FilePreview: f.enabled = s.doc && IsView(s.child); break;
    // An active document is enough for this group, whatever kind of child window is in front.
    case TCmd::FileClose:
    case TCmd::EditCopy:
    case TCmd::EditFind:
    case TCmd::EditRangeSet:
    case TCmd::EditGoto:
    case TCmd::EditReplace:
    case TCmd::ViewTrend:
    case TCmd::ViewDataGrid:
    case TCmd::ViewPolar:
    case TCmd::ViewFileInfo:
    case TCmd::ToolStatData: f.enabled = s.doc; break;
    case TCmd::EditSelectAll: f.enabled = s.doc && s.child == TChildKind::Grid; break;
    case TCmd::EditFindNext: f.enabled = s.doc && s.findCanNext; break;
    // Shown in multi-device operation only, and there it can be used only while online.
    case TCmd::ViewDigit:
      f.enabled = s.online;
      f.visible = s.multiDevice;
      break;
    // The device condition is the reverse of the one for FileExport: this one needs live device
    // data.
    case TCmd::ViewBar: f.enabled = s.doc && s.docHasDevice; break;
    // A history file: a live document's rows keep changing under the walk.
    case TCmd::ToolAlarmSummary: f.enabled = s.doc && !s.docHasDevice; break;
    case TCmd::ViewSumData: f.enabled = s.doc && s.docIsNhd; break;
    case TCmd::ViewTooBar: f.checked = s.toolbarVisible; break;
    case TCmd::ViewStatusBar: f.checked = s.statusBarVisible; break;
    case TCmd::ViewEvent: f.checked = s.eventViewVisible; break;
    // Start and stop test the same flag in opposite senses, so exactly one of them is enabled at a
    // time.
    case TCmd::OnlineStart: f.enabled = !s.online; break;
    case TCmd::OnlineStop: f.enabled = s.online; break;
    // Both flags also require doc, so a roll state left set in the snapshot without a document
    // shows no check mark.
    case TCmd::OnlineRoll:
      f.enabled = s.doc && s.docIsReal;
      f.checked = s.doc && s.docIsRoll;
      break;
    case TCmd::CurveSetting:
    case TCmd::CurveShowAll:
    case TCmd::CurveHideAll:
    case TCmd::CurvePriorX:
    case TCmd::CurveNextX: f.enabled = CurveMenuEnabled(s); break;
    case TCmd::ToolComSet: f.visible = !s.multiDevice; break;
    // This and the next rule are opposites, so exactly one of the two modes is checked.
    case TCmd::RunSingle: f.checked = !s.multiDevice; break;
    case TCmd::RunMulti: f.checked = s.multiDevice; break;
    // One comparison serves both languages. With chinese false, LangChinese gives true == false,
    // unchecked, and LangEnglish gives false == false, checked. Both are locked while multi-device
    // operation is online.
    case TCmd::LangChinese:
    case TCmd::LangEnglish:
      f.enabled = !(s.multiDevice && s.online);
      f.checked = (cmd == TCmd::LangChinese) == s.chinese;
      break;
    case TCmd::RecSim: f.visible = s.recSimVisible; break;
    // These depend on the frame holding child windows, not on an active document.
    case TCmd::WindowCascade:
    case TCmd::WindowTileHorz:
    case TCmd::WindowTileVert:
    case TCmd::WindowMinimizeAll:
    case TCmd::WindowArrangeAll: f.enabled = s.hasChildren; break;
    // A separator passed in by a walk over the toolbar layout gets the starting flags; unlike
    // CommandInfo, this function does not throw on it.
    case TCmd::Count: break;
  }
  return f;
}

}  // namespace qor::ui

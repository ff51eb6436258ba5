/*
 * Connects the data-tool commands to the dialogs and actions they start, handing each effect to
 * the caller's binder as a closure. Most effects look up the active document when the command runs
 * and do nothing without one; merging needs no document.
 */
#include "ui/data_tools.h"

#include "core/i18n.h"
#include "core/prompts.h"
#include "record/nhd_file.h"
#include "ui/dialogs/alarm_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/file_info.h"
#include "ui/dialogs/find_dialogs.h"
#include "ui/dialogs/merge_dialog.h"
#include "ui/dialogs/range_dialogs.h"
#include "ui/dialogs/stat_dialog.h"
#include "ui/rec_mgr_main.h"
#include "ui/views/sum_data_view.h"

namespace qor::ui {

void BindDataToolCommands(TRecMgrMain& aMain, const std::function<void(TCmd, std::function<void()>)>& on) {
  RegisterFindSet();
  TRecMgrMain* w = &aMain;
  // The document is looked up at each run, not at binding, so a change of document needs no new
  // binding. The closures keep a plain pointer to the main window, which must outlive them.
  auto withDoc = [w](auto show) {
    return [w, show] {
      if (w->ActiveDoc()) show();
    };
  };
  on(TCmd::EditRangeSet, withDoc([w] { w->ShowModalDialog<TRangeSet>(); }));
  on(TCmd::EditGoto, withDoc([w] { w->ShowModalDialog<TGotoSet>(); }));
  on(TCmd::EditReplace, withDoc([w] { w->ShowModalDialog<TReplaceSet>(); }));
  on(TCmd::ToolStatData, withDoc([w] { w->ShowModalDialog<TStatData>(); }));
  on(TCmd::ToolAlarmSummary, withDoc([w] { TAlarmSummary::ShowFor(w->ActiveDoc()); }));
  on(TCmd::FileExport, withDoc([w] { w->ShowModalDialog<TExportSet>(); }));
  on(TCmd::FileMerge, [w] { w->ShowModalDialog<TMergeFile>(); });
  // Accumulation data exists in NHD files only.
  on(TCmd::ViewSumData, withDoc([w] {
       // The cast also yields null when the document has no data, so that case does nothing.
       if (dynamic_cast<TNhdFile*>(w->ActiveDoc()->Data())) w->ShowModalDialog<TSumDataView>();
     }));
  on(TCmd::ViewFileInfo, withDoc([w] {
       const TRecFile* f = w->ActiveDoc()->Data();
       // The editor needs at least one column and one row; otherwise a message appears instead.
       if (f && f->ColCount() >= 1 && f->RowCount() >= 1)
         w->ShowModalDialog<TFileInfo>();
       else
         AppMessageBox(TranslateText("Empty data file!"), mbOK);
     }));
  on(TCmd::EditFind, withDoc([w] {
       if (TFindSet* find = DocFindSet(w->ActiveDoc())) w->ExecCentred(*find);
     }));
  on(TCmd::EditFindNext, withDoc([w] {
       TFindSet* find = DocFindSet(w->ActiveDoc());
       // Asked again at the moment of use, since the command's enabled state comes from an earlier
       // snapshot.
       if (find && find->CanNext()) find->FindNext();
     }));
}

}  // namespace qor::ui

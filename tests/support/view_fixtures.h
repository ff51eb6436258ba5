// What the view tests start from: sample history files, and a real-data document
// as the acquisition starts one on a device of a one-port tree.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/prompts.h"
#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/sample_file.h"
#include "test_support.h"
#include "ui/platform/qt_main_thread.h"

namespace qor::test {

// A sample history file written by the project's generator; returns `file`.
inline std::string WriteSample(const std::string& file, THistFileKind kind, int channels, int rows, int interval = 1) {
  TSampleSpec spec;
  spec.Kind = kind;
  spec.Channels = channels;
  spec.Rows = rows;
  spec.Interval = interval;
  WriteSampleFile(file, spec);
  return file;
}

// What a view test's class shares: English texts, scripted prompts, a fresh qor.ini
// in its own folder, a view factory that makes the views of one kind, and work
// posted by worker threads run on the Qt event loop, as in the program.
struct TViewTestEnv {
  TempDir dir;
  TScriptedPrompts prompts;
  ui::TQtMainThread mainThread;

  // From initTestCase: views of aKind are made as TView.
  template <class TView>
  void Start(TChildViewKind aKind) {
    ApplyLanguage("en");
    SetUserPrompts(&prompts);
    SetMainThread(&mainThread);
    ResetAppIni(dir.File("qor.ini"));
    SetViewFactory([aKind](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
      return kind == aKind ? new TView(doc) : nullptr;
    });
  }
  // From cleanupTestCase.
  void Stop() {
    SetViewFactory(nullptr);
    SetUserPrompts(nullptr);
    SetMainThread(nullptr);
  }
  // A sample history file in the test's folder.
  std::string Sample(const std::string& name, THistFileKind kind, int channels, int rows, int interval = 1) {
    return WriteSample(dir.File(name), kind, channels, rows, interval);
  }
};

// A history document and the view of one kind it is shown in.
template <class TView>
struct TShownView {
  TRecDocMgr* doc = nullptr;
  TView* view = nullptr;
};

// What ShowView does besides opening and showing: `prepareDoc` runs on the loaded
// document before its view is made (channels shown, a device bound), `prepareView`
// on the view before it is first filled (a row step).
template <class TView>
struct TShowSteps {
  std::function<void(TRecDocMgr*)> prepareDoc;
  std::function<void(TView*)> prepareView;
};

// aDoc shown in its view of `kind` at `width` x `height` pixels (not yet on the screen).
template <class TView>
TView* ShowDocView(TRecDocMgr* aDoc, TChildViewKind kind, int width, int height) {
  auto* view = static_cast<TView*>(aDoc->GetView(kind));
  view->resize(width, height);
  aDoc->ShowView(kind);
  return view;
}

// A document of the history file `file`, its header and first rows loaded, shown in
// its view of `kind` at `width` x `height` pixels (not yet on the screen).
template <class TView>
TShownView<TView> ShowView(const std::string& file, TChildViewKind kind, int width, int height,
                           const TShowSteps<TView>& steps = {}) {
  TShownView<TView> s;
  s.doc = new TRecDocMgr(file, hfkAuto, true);
  s.doc->Data()->LoadFileInfo(true);
  if (steps.prepareDoc) steps.prepareDoc(s.doc);
  if (steps.prepareView) steps.prepareView(static_cast<TView*>(s.doc->GetView(kind)));
  s.view = ShowDocView<TView>(s.doc, kind, width, height);
  return s;
}

// A tree of one port with one device, the device a live document is bound to.
struct TOneDeviceTree {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
};

// An empty real-data file of `kind` with `gen`'s unit header and its first
// `channels` channel headers, in a document bound to `dev` and marked real. The test
// then writes rows to the file and hands them to the document one by one.
inline TRecDocMgr* NewLiveDoc(const std::string& file, THistFileKind kind, const TSampleGenerator& gen, int channels,
                              TRecDevice* dev) {
  auto* doc = new TRecDocMgr(file, kind, false);
  TRecFile* f = doc->Data();
  f->WriteRealData();
  f->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < channels; ++c) f->SetChanInfo(c, gen.ChanInfo(c));
  doc->SetDevice(dev);
  doc->SetIsReal(true);
  return doc;
}

}  // namespace qor::test

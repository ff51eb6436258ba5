// The live views' cost per saved row: one recording's row of 145 channels handed to
// its document with the bar view open, and the rows of 20 recordings of 32
// channels handed to their documents with the digit view open, every value new
// each time; each case includes painting what changed in sight at 1600 x 900. At
// one row a second, the time per iteration divided by one second is the share of
// a core the views take.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "doc/rec_doc_mgr.h"
#include "link/rec_tree.h"
#include "record/rec_file.h"
#include "record/sample_file.h"
#include "ui/views/bar_view.h"
#include "ui/views/digit_view.h"

using namespace qor;
using namespace qor::ui;

namespace {

std::filesystem::path g_dir;
int g_files = 0;

// A recording's document: a new real-data UHD file of n channels of a device.
TRecDocMgr* LiveDoc(TRecDevice* dev, int n) {
  TSampleSpec spec;
  spec.Kind = hfkUHD;
  spec.Channels = n;
  spec.Rows = 0;
  TSampleGenerator gen(spec);
  auto* doc = new TRecDocMgr((g_dir / ("RealData" + std::to_string(++g_files))).string(), hfkUHD, false);
  doc->Data()->WriteRealData();
  doc->Data()->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < n; ++c) doc->Data()->SetChanInfo(c, gen.ChanInfo(c));
  doc->SetDevice(dev);
  doc->SetIsReal(true);
  return doc;
}

// Row r of a recording: every channel somewhere else on its scale than before.
void FillRow(const TRecDocMgr* doc, int r, TDataBlock& row) {
  TChRow* p = row.ChRow(0);
  p->Tick = 46000 + r / 86400.0;
  for (int c = 0; c < row.ColCount(); ++c) {
    double lo = 0, hi = 0;
    doc->Data()->GetRecChan(c)->GetRange(lo, hi, false);
    const double f = 0.5 + 0.45 * std::sin(0.7 * r + 0.3 * c);
    p->cp[c] = {lo + f * (hi - lo), static_cast<uint16_t>(f > 0.9 ? kAlarmBit : 0)};
  }
}

// Box paintings, so the figures show how much was drawn.
class TPaintCount : public QObject {
 public:
  int64_t boxes = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && qobject_cast<TChanBox*>(o)) ++boxes;
    return false;
  }
};
TPaintCount* g_paints = nullptr;

void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_BarView145(benchmark::State& state) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  TRecDevice* dev = tree.AddDevice(port, std::make_unique<TRecDevice>(port));
  std::unique_ptr<TRecDocMgr> doc(LiveDoc(dev, 145));
  auto* view = static_cast<TBarView*>(doc->BarView());
  doc->ShowView(cvkChBar);
  view->showNormal();
  view->resize(1600, 900);
  Settle();
  TDataBlock row(145, 1);
  int r = 0;
  const int64_t painted = g_paints->boxes;
  for (auto _ : state) {
    FillRow(doc.get(), r, row);
    doc->WriteRow(r++, row);
    Settle();
  }
  state.counters["bars"] = view->ChanNum();
  state.counters["painted_per_row"] = static_cast<double>(g_paints->boxes - painted) / std::max(1, r);
}

void BM_DigitView20x32(benchmark::State& state) {
  TRecTree tree;
  std::vector<std::unique_ptr<TRecDocMgr>> docs;
  for (int p = 0; p < 4; ++p) {
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    for (int d = 0; d < 5; ++d)
      docs.emplace_back(LiveDoc(tree.AddDevice(port, std::make_unique<TRecDevice>(port)), 32));
  }
  TDigitView view;
  view.resize(1600, 900);
  view.show();
  for (auto& doc : docs) view.AddDevBoxes(doc.get());
  Settle();
  TDataBlock row(32, 1);
  int r = 0;
  const int64_t painted = g_paints->boxes;
  for (auto _ : state) {
    for (auto& doc : docs) {
      FillRow(doc.get(), r, row);
      doc->WriteRow(r, row);
    }
    ++r;
    Settle();
  }
  state.counters["boxes"] = static_cast<double>(view.Boxes().size());
  state.counters["painted_per_row"] = static_cast<double>(g_paints->boxes - painted) / std::max(1, r);
  view.Reset();
}

BENCHMARK(BM_BarView145)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitView20x32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TPaintCount paints;
  g_paints = &paints;
  app.installEventFilter(&paints);
  g_dir = std::filesystem::temp_directory_path() / ("qor_ui_boxes_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  SetViewFactory([](TRecDocMgr* doc, TChildViewKind kind) -> TChildView* {
    return kind == cvkChBar ? new TBarView(doc) : nullptr;
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetViewFactory(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}

#include "doc/main_frame.h"

namespace qor {

namespace {

class TNoMainFrame : public IMainFrame {
 public:
  TRecDocMgr* ActiveDoc() const override { return FActive; }
  void SetActiveDoc(TRecDocMgr* aDoc) override { FActive = aDoc; }
  void UpdateActions() override {}
  void UpdateDocStatus() override {}
  void ShowNotice(const std::string&) override {}

 private:
  TRecDocMgr* FActive = nullptr;
};

TNoMainFrame gNoMainFrame;
IMainFrame* gMainFrame = nullptr;

}  // namespace

IMainFrame& MainFrame() { return gMainFrame ? *gMainFrame : gNoMainFrame; }
// The frame is not owned; pass nullptr before destroying it, or MainFrame() returns a dangling
// reference.
void SetMainFrame(IMainFrame* aFrame) { gMainFrame = aFrame; }

}  // namespace qor

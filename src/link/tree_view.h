// What the device tree asks of the windows that show it. The GUI implements these;
// the tree calls them on the main thread only.
#pragma once

namespace qor {

class TRecNode;
class TRecDevice;

// Opaque handle of one entry of the tree view; the view decides what it points to.
using TViewNode = void*;

class ITreeView {
 public:
  virtual ~ITreeView() = default;
  // Adds an entry for `node` as the last child of `parent` (nullptr: a root entry)
  // and returns its handle.
  virtual TViewNode AddEntry(TViewNode parent, TRecNode* node) = 0;
  // Removes the entry and every entry below it.
  virtual void DeleteEntry(TViewNode entry) = 0;
  virtual bool IsExpanded(TViewNode entry) const = 0;
  virtual void SetExpanded(TViewNode entry, bool expanded) = 0;
  // Repaints one entry (its caption, notice or colour changed).
  virtual void RepaintEntry(TViewNode entry) = 0;
  virtual void Repaint() = 0;
};

// The digit view window, which also follows the devices: told when a device starts
// sampling (aMsg 68). The device leads to its live document.
class IChListWindow {
 public:
  virtual ~IChListWindow() = default;
  virtual void NotifyDevice(int aMsg, TRecDevice* aDev) = 0;
};

}  // namespace qor

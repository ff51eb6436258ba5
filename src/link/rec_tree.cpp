/*
 * Builds, changes, loads and saves the tree of ports and devices, and keeps the view entries and
 * notices in step with it. A tree owns its ports and a port its devices, while raw parent pointers
 * lead back up to the root, where the device classes and the view are found. Loading adds a port
 * or device to its parent first and then fills it from its element; saving walks the same lists in
 * order. State changes run through Update, which sets a notice, logs it and repaints the entry.
 * Going online or offline is passed from the tree to each port, and one port's failure does not
 * stop the rest.
 */
#include "link/rec_tree.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "link/modbus_linker.h"
#include "link/setting_ranges.h"
#include "link/tree_file.h"

namespace qor {

namespace {

// A 32-bit integer attribute: decimal, or hexadecimal after "$" (eight hex digits
// may use the sign bit, as a colour does). False when missing or unparsable.
bool ReadInt(const TXmlNode& aNode, const char* aName, int& aValue) {
  const std::string* s = aNode.Attr(aName);
  long long v = 0;
  if (!s || !TryStrToInt(*s, v)) return false;
  const std::string t = Trim(*s);
  const bool hex = !t.empty() && (t[0] == '$' || (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')));
  // Eight hex digits can exceed INT_MAX, so they go through uint32_t: "$FFFFFFFF" gives -1, and
  // casting that back to TColor restores the same bits. The decimal text 4294967295 is refused by
  // the check below.
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
    aValue = static_cast<int>(static_cast<uint32_t>(v));
    return true;
  }
  if (v < INT_MIN || v > INT_MAX) return false;
  aValue = static_cast<int>(v);
  return true;
}

// An integer attribute held to the range its dialog accepts: a value outside (a hand
// edit, damage) keeps `aValue`, as an unparsable one does, and the log names it.
void ReadIntIn(const TXmlNode& aNode, const char* aName, int& aValue, TSettingRange<int> aRange,
               const std::string& aWhere) {
  if (int v = 0; ReadInt(aNode, aName, v)) aValue = InRangeOr(v, aRange, aValue, aWhere, aName);
}

// A missing attribute leaves aValue as it was, while an empty one overwrites it with an empty
// string.
bool ReadString(const TXmlNode& aNode, const char* aName, std::string& aValue) {
  const std::string* s = aNode.Attr(aName);
  if (!s) return false;
  aValue = *s;
  return true;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 1.0 gives "1" and 0.1 gives "0.1". No double needs more than 24 characters
// this way, so the buffer cannot run out.
std::string ShortestFloat(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void ClearViewNodes(TRecNode* aNode) {
  aNode->SetViewNode(nullptr);
  for (int i = 0; i < aNode->Count(); ++i) ClearViewNodes(aNode->Items(i));
}

}  // namespace

// ---- TRecNode ----

TRecNode::TRecNode(TRecNode* aParent) : FParent(aParent) {}

// This runs after the derived part of the node is gone, so a child's destructor must not use its
// parent as a port or a tree any more.
TRecNode::~TRecNode() {
  // Children first, in list order.
  for (auto& child : FList) child.reset();
}

TRecTree* TRecNode::Tree() const {
  const TRecNode* n = this;
  while (n->FParent) n = n->FParent;
  return dynamic_cast<TRecTree*>(const_cast<TRecNode*>(n));
}

std::string TRecNode::GetCaption() const { return FName; }

// Changes this node's own flag and does not reach the children; SetPortsActive and
// SetDevicesActive carry the change down a level.
void TRecNode::SetActive(bool aValue) { FActive.store(aValue); }

void TRecNode::SaveNode(TXmlNode&) const {}

void TRecNode::LoadNode(const TXmlNode&) {}

TColor TRecNode::GetColor(TNodeColor aKind) const { return aKind == ncNodeBack ? FNodeBack : clSilver; }

// Children renew their notices first; the overrides call this before setting their own.
void TRecNode::Update() {
  for (auto& child : FList) child->Update();
}

// Compares direct children only, case-sensitively; with duplicate names the first in list order is
// found.
TRecNode* TRecNode::FindByName(std::string_view aName) const {
  for (const auto& child : FList)
    if (child->FName == aName) return child.get();
  return nullptr;
}

// Counting starts one past the number of children and skips names in use. With D1 and D3 left on a
// port, Count() is 2, D3 is taken and the result is D4.
std::string TRecNode::GetNewName(std::string_view aPrefix) const {
  for (int n = Count() + 1;; ++n) {
    std::string name = std::string(aPrefix) + std::to_string(n);
    if (!FindByName(name)) return name;
  }
}

int TRecNode::GetIndex() const {
  if (!FParent) return -1;
  for (int i = 0; i < FParent->Count(); ++i)
    if (FParent->FList[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

void TRecNode::SetNoticeSilently(TColor aNBC, const std::string& aValue) {
  FNodeBack = aNBC;
  FNotice = aValue;
}

// The notice is stored and logged before the view is tried. A node without a view entry, such as
// one still being constructed, stops there, and an exception from the view is logged instead of
// reaching the caller.
void TRecNode::SetNotice(TColor aNBC, const std::string& aValue) {
  SetNoticeSilently(aNBC, aValue);
  AppLog(10056, FName, aValue, lkInfo);
  if (!FViewNode) return;
  try {
    TRecTree* tree = Tree();
    if (tree && tree->ViewTree()) tree->ViewTree()->RepaintEntry(FViewNode);
  } catch (const std::exception& e) {
    AppLog(25703, FName, std::string("SetNotice Error: ") + e.what(), lkError);
  }
}

// Touches neither the modified flag nor the view; AddPort and AddDevice do both around this call.
int TRecNode::Add(std::unique_ptr<TRecNode> aNode) {
  FList.push_back(std::move(aNode));
  return Count() - 1;
}

// The node keeps its parent pointer after leaving the list: Tree() still climbs to the old root,
// while GetIndex() gives -1.
std::unique_ptr<TRecNode> TRecNode::Extract(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw ERangeError(Format("List index out of bounds (%d)", aIndex));
  auto it = FList.begin() + aIndex;
  std::unique_ptr<TRecNode> node = std::move(*it);
  FList.erase(it);
  return node;
}

TRecNode* TRecNode::getItem(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw ERangeError(Format("List index out of bounds (%d)", aIndex));
  return FList[static_cast<size_t>(aIndex)].get();
}

// ---- TRecDevice ----

TRecDevice::TRecDevice(TRecNode* aParent) : TRecNode(aParent) {
  // The new device is not in the parent's list yet, so an empty port yields "D1". The name must be
  // set before SetNotice, which logs it.
  if (aParent) FName = aParent->GetNewName("D");
  SetNotice(clYellow, TranslateText("Device is not sync."));
}

std::string TRecDevice::GetCaption() const { return Format("%s[%d]", FName.c_str(), FAddr); }

TColor TRecDevice::GetColor(TNodeColor aKind) const {
  if (aKind == ncDevBack) return FBackColor;
  return State() == dsDisabled ? clGray : FNodeBack;
}

void TRecDevice::SetState(TDevState aValue) {
  // Setting the same state again does nothing, so a repeated dsTimeout neither logs again nor
  // restarts the wait tick.
  if (FDevState.load() == aValue) return;
  // Stored before the state, so a thread that sees the change to dsTimeout also finds the new
  // tick.
  if (aValue == dsTimeout) FWaitTick.store(GetTickCount64());
  FDevState.store(aValue);
  Update();
}

void TRecDevice::Update() {
  TRecNode::Update();
  struct TStateNotice {
    const char* text;
    TColor color;
  };
  // Indexed by the TDevState value, so the rows must follow the order of the enum, and a new state
  // needs a row here. The texts are translated at each use below.
  static const TStateNotice notices[] = {
      {N_("Device is not sync."), clYellow},    // dsOffline
      {N_("Device Disabled."), clGray},         // dsDisabled
      {N_("Device is in sync..."), clYellow},   // dsSync
      {N_("Device is Sampling."), clGreen},     // dsSample
      {N_("Communication timout!"), clYellow},  // dsTimeout
      {N_("Device is break!"), clYellow},       // dsBreak
  };
  const TStateNotice& n = notices[State()];
  SetNotice(n.color, TranslateText(n.text));
}

void TRecDevice::SaveNode(TXmlNode& aNode) const {
  int kind = 0;
  const TRecTree* tree = Tree();
  if (tree) {
    // The first matching class wins. With the defaults of the TRecTree constructor all three
    // entries name TModbusDevice, so such a device is saved as kind 0. No match, or no tree, also
    // gives 0.
    for (int k = 0; k < kDevKindCount; ++k) {
      if (tree->getDeviceCls(static_cast<TDevKind>(k)).IsInstance(*this)) {
        kind = k;
        break;
      }
    }
  }
  aNode.AddAttr("name", FName);
  aNode.AddAttr("kind", std::to_string(kind));
  aNode.AddAttr("addr", std::to_string(FAddr));
  aNode.AddAttr("interval", std::to_string(FInterval));
  // Written in the "$" form that ReadInt takes as hexadecimal: clSilver becomes "$00C0C0C0".
  aNode.AddAttr("backColor", Format("$%.8X", FBackColor));
  // Of the states only dsDisabled is kept; a device saved in another state is offline when loaded
  // into a new node.
  aNode.AddAttr("disabled", State() == dsDisabled ? "1" : "0");
  aNode.AddAttr("breakAct", std::to_string(FBreakAct));
  if (tree && tree->LoadLast()) aNode.AddAttr("lastFile", FLastFile);
}

void TRecDevice::LoadNode(const TXmlNode& aNode) {
  // The name given by the constructor is dropped, so an element without a name leaves it empty. It
  // is read first because the log texts below use it.
  FName.clear();
  ReadString(aNode, "name", FName);
  const std::string where = std::string(kTreeFileName) + " dev " + FName;
  ReadIntIn(aNode, "addr", FAddr, kAddrRange, where);
  ReadIntIn(aNode, "interval", FInterval, kIntervalRange, where);
  ReadIntIn(aNode, "breakAct", FBreakAct, kBreakActRange, where);
  int color = 0;
  if (ReadInt(aNode, "backColor", color)) FBackColor = static_cast<TColor>(color);
  int disabled = 0;
  if (ReadInt(aNode, "disabled", disabled) && disabled != 0) SetState(dsDisabled);
  ReadString(aNode, "lastFile", FLastFile);
}

// ---- TRecPort ----

TRecPort::TRecPort(TRecNode* aParent) : TRecNode(aParent) {
  if (aParent) FName = aParent->GetNewName("P");
  SetNoticeSilently(clSilver, TranslateText("Port is closed."));
}

TRecDevice* TRecPort::Device(int aIndex) const { return static_cast<TRecDevice*>(getItem(aIndex)); }

// The first device with the address is returned. Addr() is an int, so a device whose address lies
// outside 0..255 is never found.
TRecDevice* TRecPort::FindByAddr(uint8_t aAddr) const {
  for (const auto& child : FList) {
    auto* dev = static_cast<TRecDevice*>(child.get());
    if (dev->Addr() == aAddr) return dev;
  }
  return nullptr;
}

void TRecPort::SetDevicesActive(bool aValue) {
  for (int i = 0; i < Count(); ++i) {
    TRecDevice* dev = Device(i);
    // The file kind is passed on before activation, so an override of SetActive already sees the
    // new one.
    dev->SetFileKind(FileKind());
    dev->SetActive(aValue);
  }
}

std::string TRecPort::GetCaption() const {
  if (FUseTcp) return Format("%s[%s:%d]", FName.c_str(), DevHost.c_str(), DevPort);
  static const char* const parities[] = {"N", "O", "E"};
  static const char* const stopBits[] = {"1", "1.5", "2"};
  // Both codes index the tables above, so a value outside 0..2 throws instead of reading past
  // them. A serial caption looks like "P1[COM1, 9600, N, 8, 1]"; with TCP neither code is looked
  // at.
  if (Parity < 0 || Parity > 2) throw EQor(Format("Invalid parity: %d", Parity));
  if (StopBit < 0 || StopBit > 2) throw EQor(Format("Invalid stop bits: %d", StopBit));
  return Format("%s[%s, %d, %s, 8, %s]", FName.c_str(), FComName.c_str(), Baudrate, parities[Parity],
                stopBits[StopBit]);
}

void TRecPort::Update() {
  TRecNode::Update();
  if (Active())
    SetNotice(clSkyBlue, TranslateText("Port is opened."));
  else
    SetNotice(clSilver, TranslateText("Port is closed."));
}

int TRecPort::LivePollGapMs(int aInterval) const {
  if (FLivePollGap >= 0) return FLivePollGap;
  // A tenth of the interval in milliseconds is seconds times 100: 30 s gives 3000 ms. The product
  // is formed in 64 bits and clamped, so a huge interval cannot overflow and a negative one gives
  // 0.
  return static_cast<int>(std::clamp<int64_t>(int64_t{aInterval} * 100, 0, INT32_MAX));
}

void TRecPort::SaveNode(TXmlNode& aNode) const {
  aNode.AddAttr("name", FName);
  aNode.AddAttr("timeout", std::to_string(FTimeout));
  // The attribute "interval" of a port holds its period in seconds; on a device the same name
  // holds the save interval.
  aNode.AddAttr("interval", ShortestFloat(FPeriod));
  aNode.AddAttr("delay", std::to_string(FDelay));
  aNode.AddAttr("useTcp", FUseTcp ? "1" : "0");
  aNode.AddAttr("comName", FComName);
  aNode.AddAttr("baudrate", std::to_string(Baudrate));
  aNode.AddAttr("parity", std::to_string(Parity));
  aNode.AddAttr("stopBit", std::to_string(StopBit));
  aNode.AddAttr("devHost", DevHost);
  aNode.AddAttr("devPort", std::to_string(DevPort));
  // Written only when set, after the attributes every tree file has: a tree that
  // keeps the default is saved as before.
  if (FLivePollGap >= 0) aNode.AddAttr("livePollGap", std::to_string(FLivePollGap));
  for (int i = 0; i < Count(); ++i) Device(i)->SaveNode(aNode.AddChild("dev"));
}

void TRecPort::LoadNode(const TXmlNode& aNode) {
  FName.clear();
  ReadString(aNode, "name", FName);
  const std::string where = std::string(kTreeFileName) + " port " + FName;
  ReadIntIn(aNode, "timeout", FTimeout, kTimeoutRange, where);
  ReadIntIn(aNode, "delay", FDelay, kDelayRange, where);
  ReadIntIn(aNode, "baudrate", Baudrate, kBaudrateRange, where);
  ReadIntIn(aNode, "devPort", DevPort, kDevPortRange, where);
  ReadIntIn(aNode, "parity", Parity, kLineCodeRange, where);
  ReadIntIn(aNode, "stopBit", StopBit, kLineCodeRange, where);
  int v = 0;
  double period = 0;
  // An infinity or NaN is dropped here, before the range check, and the port keeps its period.
  if (const std::string* s = aNode.Attr("interval"); s && TryStrToFloat(*s, period) && std::isfinite(period))
    FPeriod = InRangeOr(period, kPeriodRange, FPeriod, where, "interval");
  if (ReadInt(aNode, "useTcp", v)) FUseTcp = v != 0;
  if (ReadInt(aNode, "livePollGap", v)) SetLivePollGap(v);
  ReadString(aNode, "comName", FComName);
  ReadString(aNode, "devHost", DevHost);

  TRecTree* tree = Tree();
  // The device classes live in the tree, so the port must have been created under one before its
  // devices can be loaded.
  if (!tree) throw EQor("LoadNode: the port is not in a device tree");
  for (const TXmlNode& child : aNode.Children) {
    int kind = 0;
    if (!ReadInt(child, "kind", kind)) kind = 0;
    // This system never writes another kind. A hand-edited or foreign file still
    // loads every device, as the first kind (all kinds share one class online).
    if (kind < 0 || kind >= kDevKindCount) {
      AppLog(21608, FName, Format("device kind %d out of range, loaded as 0", kind), lkWarn);
      kind = 0;
    }
    const TDeviceClass& cls = tree->getDeviceCls(static_cast<TDevKind>(kind));
    if (!cls) throw EQor(Format("no device class for kind %d", kind));
    // The device joins the port before its attributes are read, so it already has its view entry
    // when a disabled state sets a notice. Should loading throw, the port owns the device and both
    // go together.
    TRecDevice* dev = tree->AddDevice(this, cls.Create(this));
    dev->LoadNode(child);
  }
}

// ---- TRecTree ----

TRecTree::TRecTree(TRecNode* aParent) : TRecNode(aParent) {
  FPortCls = TPortClass::Of<TRecPort>();
  for (auto& cls : FDeviceCls) cls = TDeviceClass::Of<TModbusDevice>();
}

TRecPort* TRecTree::Port(int aIndex) const { return static_cast<TRecPort*>(getItem(aIndex)); }

TRecPort* TRecTree::SinglePort() {
  // Uses Add and not AddPort, so the port gets no view entry and the tree is not marked as
  // modified.
  if (Count() == 0) Add(FPortCls.Create(this));
  return Port(0);
}

void TRecTree::RepaintView() {
  if (FViewTree) FViewTree->Repaint();
}

TRecPort* TRecTree::AddPort(std::unique_ptr<TRecPort> aPort) {
  TRecPort* port = aPort.get();
  Add(std::move(aPort));
  if (FViewTree) port->SetViewNode(FViewTree->AddEntry(nullptr, port));
  FModified = true;
  RepaintView();
  return port;
}

void TRecTree::DelPort(int aIndex) {
  // A bad index throws here, before the view or the list is changed.
  TRecPort* port = Port(aIndex);
  if (FViewTree && port->ViewNode()) FViewTree->DeleteEntry(port->ViewNode());
  // The entries are gone; a notice set while the port closes must not reach them.
  ClearViewNodes(port);
  std::unique_ptr<TRecNode> owned = Extract(aIndex);
  FModified = true;
  // The port is destroyed last, when neither the list nor the view refers to it any more.
  owned.reset();
}

TRecDevice* TRecTree::AddDevice(TRecPort* aPort, std::unique_ptr<TRecDevice> aDev) {
  // Tree() and GetIndex() rely on the parent pointer, so a device built for another port is
  // refused before anything changes.
  if (!aPort || !aDev || aDev->Parent() != aPort) throw EQor("parent port not equal!");
  TRecDevice* dev = aDev.get();
  aPort->Add(std::move(aDev));
  if (FViewTree && aPort->ViewNode()) {
    dev->SetViewNode(FViewTree->AddEntry(aPort->ViewNode(), dev));
    if (!FViewTree->IsExpanded(aPort->ViewNode())) FViewTree->SetExpanded(aPort->ViewNode(), true);
  }
  FModified = true;
  RepaintView();
  return dev;
}

void TRecTree::DelDevice(TRecDevice* aDev) {
  TRecNode* port = aDev->Parent();
  // GetIndex() is -1 for a device without a parent or no longer in its list; both are refused
  // before the view is touched.
  const int index = aDev->GetIndex();
  if (!port || index < 0) throw EQor("DelDevice: the device is not in a port");
  if (FViewTree && aDev->ViewNode()) FViewTree->DeleteEntry(aDev->ViewNode());
  aDev->SetViewNode(nullptr);
  std::unique_ptr<TRecNode> owned = port->Extract(index);
  FModified = true;
  owned.reset();
}

void TRecTree::ExpandTree(bool aValue) {
  if (!FViewTree) return;
  for (int i = 0; i < Count(); ++i)
    if (TViewNode vn = Port(i)->ViewNode()) FViewTree->SetExpanded(vn, aValue);
  RepaintView();
}

bool TRecTree::SetPortsActive(bool aValue) {
  int kind = -1;
  if (aValue && Count() > 0) {
    // Asked once per start. Dismissing the question cancels going online: no port
    // is opened and no real-data file started in a kind the user did not choose.
    const int current = Port(0)->FileKind() == 1 || Port(0)->FileKind() == 2 ? Port(0)->FileKind() : 2;
    kind = UserPrompts().SelectSaveFileKind(current);
    // Only 1 and 2 are kinds to start with; any other answer counts as dismissed, and no port has
    // been changed yet.
    if (kind != 1 && kind != 2) return false;
  }
  std::string failed;
  bool anyActive = false;
  for (int i = 0; i < Count(); ++i) {
    TRecPort* port = Port(i);
    try {
      if (aValue) port->SetFileKind(kind);
      port->SetActive(aValue);
    } catch (const std::exception& e) {
      AppLog(21607, port->Name(), e.what(), lkExcept);
      failed += "\n" + port->Name() + ": " + e.what();
    }
    // Read after the try block, so a port that threw but still reports itself active counts too.
    anyActive |= port->Active();
  }
  // A start in which no port opened is no start: online is not claimed with nothing
  // running. Every port that did not open is told, with the reason.
  const bool online = aValue && (anyActive || failed.empty());
  // Sets the tree's own flag only. With no ports there is no failure, so a start on an empty tree
  // counts as online.
  TRecNode::SetActive(online);
  if (aValue && !failed.empty())
    AppMessageBox(TranslateText("These ports did not go online:") + failed, mbOK | mbIconError);
  // Stopping returns true even when a port threw; such failures are only logged, and the message
  // box is kept for starts.
  return online || !aValue;
}

std::string DeviceTreeFile() {
  std::string file = ProgramDir() + kTreeFileName;
  // Anything found at that path, even if it is not a plain file, ends the search, so an existing
  // entry is never replaced.
  if (PathKind(file) != pkMissing) return file;
  std::string old = ExpandFileName(kTreeFileName);
  // When the program was started from its own folder both names expand to the same path, and there
  // is nothing to copy.
  if (PathKind(old) != pkFile || old == ExpandFileName(file)) return file;
  // Whole or not at all: a copy cut short never stands for the tree.
  const std::error_code ec = CopyFileWhole(old, file, false);
  if (ec == std::errc::file_exists) return file;  // another start took it over first
  if (ec) {
    AppLog(21610, kTreeFileName,
           Format("cannot take over %s into %s: %s", old.c_str(), file.c_str(), ec.message().c_str()), lkWarn);
    return old;
  }
  AppLog(21610, kTreeFileName, Format(TranslateText("taken over from %s into %s").c_str(), old.c_str(), file.c_str()),
         lkInfo);
  return file;
}

void TRecTree::SaveToFile(const std::string& aFileName) const { WriteXmlFile(aFileName, SaveTree()); }

void TRecTree::LoadFromFile(const std::string& aFileName) {
  if (!FileExists(aFileName)) return;
  TXmlNode root;
  try {
    // Read into a local element first, so a read error is met before the tree is touched.
    root = ReadXmlFile(aFileName);
  } catch (const std::exception& e) {
    // Not readable as XML: nothing is loaded, as with a foreign file.
    AppLog(21609, ExtractFileName(aFileName), e.what(), lkError);
    AppMessageBox(TranslateText("Invalid config file!"), mbOK | mbIconError);
    return;
  }
  if (!LoadTree(root)) AppMessageBox(TranslateText("Invalid config file!"), mbOK | mbIconError);
}

// Loaded ports are appended to those already in the tree; nothing is cleared first. The "fileid"
// check comes before the first port is added.
bool TRecTree::LoadTree(const TXmlNode& aRoot) {
  const std::string* fileid = aRoot.Attr("fileid");
  if (!fileid || *fileid != "qor.devtree") return false;
  for (const TXmlNode& element : aRoot.Children) {
    // The port must be in the tree before LoadNode, which looks up the device classes through
    // Tree().
    TRecPort* port = AddPort(FPortCls.Create(this));
    try {
      port->LoadNode(element);
    } catch (const std::exception& e) {
      // No half-loaded port stays in the tree.
      AppLog(21609, port->Name(), std::string("LoadNode: ") + e.what(), lkError);
      DelPort(port->GetIndex());
    }
  }
  // AddPort, AddDevice and DelPort have set the flag on the way; loading does not count as a
  // change to be saved.
  FModified = false;
  RepaintView();
  return true;
}

TXmlNode TRecTree::SaveTree() const {
  TXmlNode root;
  root.Name = "DevTree";
  root.AddAttr("fileid", "qor.devtree");
  root.AddAttr("rev", "1");
  // Ports and their devices are written in list order, which LoadTree restores by appending.
  for (int i = 0; i < Count(); ++i) Port(i)->SaveNode(root.AddChild("port"));
  return root;
}

}  // namespace qor

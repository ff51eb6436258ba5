// The device tree: a root, its ports and, under each port, the recorders on it.
// Ports and devices are the bases of the link and of the acquisition; the concrete
// classes are plugged in as class references, so the tree creates, loads and saves
// nodes without knowing the link.
//
// The tree lives on the main thread. Linker threads read a port's device list
// while the port is open; nodes are added and removed only while offline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "link/tree_file.h"
#include "link/tree_view.h"

namespace qor {

enum TDevKind : int { dkQOR = 0, dkNHD = 1, dkUHD = 2 };
constexpr int kDevKindCount = 3;
enum TNodeColor : int { ncNodeBack = 0, ncDevBack = 1 };
enum TDevState : int { dsOffline = 0, dsDisabled = 1, dsSync = 2, dsSample = 3, dsTimeout = 4, dsBreak = 5 };

// 32-bit colour laid out $00BBGGRR.
using TColor = uint32_t;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clSkyBlue = 0xF0CAA6;

class TRecNode;
class TRecDevice;
class TRecPort;
class TRecTree;

// A class reference: builds a node of one class given its parent, and tells whether
// a node is an instance of that class (or of one derived from it).
template <class TBase>
class TClassRef {
 public:
  TClassRef() = default;
  template <class T>
  static TClassRef Of() {
    static_assert(std::is_base_of_v<TBase, T>);
    TClassRef r;
    r.create_ = [](TRecNode* aParent) -> std::unique_ptr<TBase> { return std::make_unique<T>(aParent); };
    r.isInstance_ = [](const TBase& aNode) {
      if constexpr (std::is_same_v<T, TBase>) {
        (void)aNode;
        return true;
      } else {
        return dynamic_cast<const T*>(&aNode) != nullptr;
      }
    };
    return r;
  }
  std::unique_ptr<TBase> Create(TRecNode* aParent) const { return create_(aParent); }
  bool IsInstance(const TBase& aNode) const { return isInstance_ && isInstance_(aNode); }
  explicit operator bool() const { return static_cast<bool>(create_); }

 private:
  std::function<std::unique_ptr<TBase>(TRecNode*)> create_;
  std::function<bool(const TBase&)> isInstance_;
};

using TDeviceClass = TClassRef<TRecDevice>;
using TPortClass = TClassRef<TRecPort>;

class TRecNode {
 public:
  explicit TRecNode(TRecNode* aParent);
  virtual ~TRecNode();
  TRecNode(const TRecNode&) = delete;
  TRecNode& operator=(const TRecNode&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string aName) { FName = std::move(aName); }
  std::string Caption() const { return GetCaption(); }
  const std::string& Notice() const { return FNotice; }
  TViewNode ViewNode() const { return FViewNode; }
  void SetViewNode(TViewNode aNode) { FViewNode = aNode; }
  TRecNode* Parent() const { return FParent; }
  bool Active() const { return FActive.load(); }
  int FileKind() const { return FFileKind.load(); }
  void SetFileKind(int aKind) { FFileKind.store(aKind); }
  int Count() const { return static_cast<int>(FList.size()); }
  TRecNode* Items(int aIndex) const { return getItem(aIndex); }
  // The root of the node's tree, or nullptr when the root is not a TRecTree.
  TRecTree* Tree() const;

  virtual std::string GetCaption() const;
  virtual void SetActive(bool aValue);
  virtual void SaveNode(TXmlNode& aNode) const;
  virtual void LoadNode(const TXmlNode& aNode);
  virtual TColor GetColor(TNodeColor aKind) const;
  virtual void Update();

  TRecNode* FindByName(std::string_view aName) const;
  std::string GetNewName(std::string_view aPrefix) const;
  int GetIndex() const;
  void SetNotice(TColor aNBC, const std::string& aValue);
  // Appends a child and returns its index. The children of a tree are ports and
  // those of a port are devices; the lists are read on that assumption.
  int Add(std::unique_ptr<TRecNode> aNode);
  // Takes the child at aIndex out of the list and hands it to the caller.
  std::unique_ptr<TRecNode> Extract(int aIndex);
  TRecNode* getItem(int aIndex) const;

 protected:
  // The notice without a log entry (the closed-port notice of a new port).
  void SetNoticeSilently(TColor aNBC, const std::string& aValue);

  std::vector<std::unique_ptr<TRecNode>> FList;
  std::string FName;
  std::string FNotice;
  TRecNode* FParent;
  TViewNode FViewNode = nullptr;
  std::atomic<int> FFileKind{0};
  std::atomic<bool> FActive{false};
  TColor FNodeBack = clSilver;
};

class TRecDevice : public TRecNode {
 public:
  explicit TRecDevice(TRecNode* aParent);

  int Addr() const { return FAddr; }
  void SetAddr(int aValue) { FAddr = aValue; }
  int Interval() const { return FInterval; }
  void SetInterval(int aValue) { FInterval = aValue; }
  int BreakAct() const { return FBreakAct; }
  void SetBreakAct(int aValue) { FBreakAct = aValue; }
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor aValue) { FBackColor = aValue; }
  TDevState State() const { return FDevState.load(); }
  void SetState(TDevState aValue);
  uint64_t WaitTick() const { return FWaitTick.load(); }
  void SetWaitTick(uint64_t aTick) { FWaitTick.store(aTick); }
  const std::string& LastFile() const { return FLastFile; }
  void SetLastFile(std::string aValue) { FLastFile = std::move(aValue); }

  std::string GetCaption() const override;
  void SaveNode(TXmlNode& aNode) const override;
  void LoadNode(const TXmlNode& aNode) override;
  TColor GetColor(TNodeColor aKind) const override;
  void Update() override;

 protected:
  int FAddr = 1;
  int FInterval = 1;
  std::atomic<TDevState> FDevState{dsOffline};
  std::atomic<uint64_t> FWaitTick{0};
  TColor FBackColor = clSilver;
  int FBreakAct = 0;
  std::string FLastFile;
};

class TRecPort : public TRecNode {
 public:
  explicit TRecPort(TRecNode* aParent);

  const std::string& ComName() const { return FComName; }
  void SetComName(std::string aValue) { FComName = std::move(aValue); }
  int Timeout() const { return FTimeout; }
  void SetTimeout(int aValue) { FTimeout = aValue; }
  double Period() const { return FPeriod; }
  void SetPeriod(double aValue) { FPeriod = aValue; }
  int Delay() const { return FDelay; }
  void SetDelay(int aValue) { FDelay = aValue; }
  bool UseTcp() const { return FUseTcp; }
  void SetUseTcp(bool aValue) { FUseTcp = aValue; }
  // The least time in milliseconds between the starts of two live-data requests of
  // one device: kLivePollGapDefault (any negative value) for a tenth of the
  // device's save interval, 0 for back to back. Tree file attribute "livePollGap",
  // settings key "LivePollGap" of [ComSet].
  static constexpr int kLivePollGapDefault = -1;
  int LivePollGap() const { return FLivePollGap; }
  void SetLivePollGap(int aValue) { FLivePollGap = aValue < 0 ? kLivePollGapDefault : aValue; }
  // The gap in force for a device saving every aInterval seconds.
  int LivePollGapMs(int aInterval) const;

  // The device at aIndex of this port (every child of a port is a device).
  TRecDevice* Device(int aIndex) const;
  TRecDevice* FindByAddr(uint8_t aAddr) const;
  void SetDevicesActive(bool aValue);

  std::string GetCaption() const override;
  void SaveNode(TXmlNode& aNode) const override;
  void LoadNode(const TXmlNode& aNode) override;
  void Update() override;

  int Baudrate = 9600;
  int Parity = 0;   // 0 none, 1 odd, 2 even
  int StopBit = 0;  // 0 one, 1 one and a half, 2 two
  int DevPort = 502;
  std::string DevHost;

 protected:
  int FTimeout = 1000;
  double FPeriod = 1.0;
  int FDelay = 500;
  bool FUseTcp = false;
  std::string FComName;
  int FLivePollGap = kLivePollGapDefault;
};

class TRecTree : public TRecNode {
 public:
  // The process's one tree is created without a parent.
  explicit TRecTree(TRecNode* aParent = nullptr);

  ITreeView* ViewTree() const { return FViewTree; }
  void SetViewTree(ITreeView* aView) { FViewTree = aView; }
  bool Modified() const { return FModified; }
  void SetModified(bool aValue) { FModified = aValue; }
  const TPortClass& PortCls() const { return FPortCls; }
  void SetPortCls(TPortClass aCls) { FPortCls = std::move(aCls); }
  const TDeviceClass& getDeviceCls(TDevKind aKind) const { return FDeviceCls[aKind]; }
  void setDeviceCls(TDevKind aKind, TDeviceClass aCls) { FDeviceCls[aKind] = std::move(aCls); }
  IChListWindow* ChList() const { return FChList; }
  void SetChList(IChListWindow* aWindow) { FChList = aWindow; }
  bool LoadLast() const { return FLoadLast; }
  void SetLoadLast(bool aValue) { FLoadLast = aValue; }

  TRecPort* Port(int aIndex) const;
  // The first port; one of class PortCls is created when the tree has none.
  TRecPort* SinglePort();

  TRecPort* AddPort(std::unique_ptr<TRecPort> aPort);
  void DelPort(int aIndex);
  TRecDevice* AddDevice(TRecPort* aPort, std::unique_ptr<TRecDevice> aDev);
  void DelDevice(TRecDevice* aDev);
  void ExpandTree(bool aValue);
  // Starts (asking once for the kind of real-data file) or stops every port. False
  // when going online did not happen: the question was dismissed (nothing changes)
  // or no port opened (the user is told why). Ports that did not open are told of
  // in one message box.
  bool SetPortsActive(bool aValue);

  void SaveToFile(const std::string& aFileName) const;
  // A missing file loads nothing; a file that is not a tree file is refused with
  // "Invalid config file!" and leaves the tree as it was.
  void LoadFromFile(const std::string& aFileName);
  // The element forms of the two above; LoadTree is false (and loads nothing) when
  // the root's "fileid" is not "qor.devtree".
  TXmlNode SaveTree() const;
  bool LoadTree(const TXmlNode& aRoot);

 private:
  void RepaintView();

  ITreeView* FViewTree = nullptr;
  bool FModified = false;
  TPortClass FPortCls;
  TDeviceClass FDeviceCls[kDevKindCount];
  IChListWindow* FChList = nullptr;
  bool FLoadLast = false;
};

// The tree file's name; it lies in the program folder (see DeviceTreeFile).
constexpr const char* kTreeFileName = "QorTree.xml";

// The device tree file of multi-device operation: kTreeFileName in the program
// folder, beside the settings file, wherever the program was started from. Earlier
// builds kept it in the current directory: when the program folder has no tree
// file and the current directory has one, that one is taken over, copied into the
// program folder once (the old file is left as it was) and the copy used from then
// on. Should the copy fail, the old file is used where it is, so the tree is not
// lost. Called once when the tree is loaded; saves go to the same file.
std::string DeviceTreeFile();

}  // namespace qor

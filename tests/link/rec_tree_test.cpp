// The device tree model and its file "QorTree.xml".
#include "link/rec_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/exceptions.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "link/modbus_linker.h"
#include "link/tree_file.h"
#include "link_peers.h"
#include "test_support.h"

using namespace qor;
using namespace qor::test;

namespace {

// Records what the tree asks of its view.
class FakeView : public ITreeView {
 public:
  // The parent is kept so that deleting a port's entry can take its device entries along. The
  // flags and the counter start from their initialisers when AddEntry builds an entry from parent
  // and node alone.
  struct Entry {
    TViewNode parent;
    TRecNode* node;
    bool expanded = false;
    bool deleted = false;
    int repaints = 0;
  };
  // The address of the entry is what the tree keeps as its view node. Holding entries by
  // unique_ptr keeps that address valid while the vector grows, and appending makes the index the
  // order of creation.
  TViewNode AddEntry(TViewNode parent, TRecNode* node) override {
    entries.push_back(std::make_unique<Entry>(Entry{parent, node}));
    return entries.back().get();
  }
  // Entries are marked, not erased: indexes in the tests stay put, and At can catch a later use.
  // One level of children is enough, since a tree has only ports and their devices.
  void DeleteEntry(TViewNode entry) override {
    for (auto& e : entries)
      if (e.get() == entry || e->parent == entry) e->deleted = true;
  }
  bool IsExpanded(TViewNode entry) const override { return At(entry).expanded; }
  void SetExpanded(TViewNode entry, bool expanded) override { At(entry).expanded = expanded; }
  void RepaintEntry(TViewNode entry) override {
    // Thrown before the count, so a failed repaint isn't counted.
    if (throwOnRepaint) throw EQor("boom");
    ++At(entry).repaints;
  }
  void Repaint() override { ++repaints; }

  // Every access by the tree passes through here except the deletion itself, so touching a deleted
  // entry fails the test. The failure is not fatal and the entry is still returned, which is
  // possible because it was never freed.
  Entry& At(TViewNode entry) const {
    auto* e = static_cast<Entry*>(entry);
    EXPECT_FALSE(e->deleted) << "a deleted entry was used";
    return *e;
  }
  std::vector<std::unique_ptr<Entry>> entries;
  int repaints = 0;
  bool throwOnRepaint = false;
};

// TDevA and TDevB add nothing to their base. They exist so that dynamic_cast can tell which
// registered class the loader used for a device.
class TDevA : public TModbusDevice {
 public:
  using TModbusDevice::TModbusDevice;
};
class TDevB : public TModbusDevice {
 public:
  using TModbusDevice::TModbusDevice;
};

// The name comes from AddDevice, D1 for the first device of a port; only the address is set here.
// Addresses aren't checked for duplicates, which some tests use.
TRecDevice* AddDev(TRecTree& tree, TRecPort* port, int addr) {
  TRecDevice* dev = tree.AddDevice(port, std::make_unique<TModbusDevice>(port));
  dev->SetAddr(addr);
  return dev;
}

// Prompts answered from a script for the duration of a test.
class ScopedPrompts {
 public:
  // The member is complete before the constructor body runs, so the installed pointer is valid at
  // once. The destructor has to withdraw it, or later questions would go to a dead object.
  ScopedPrompts() { SetUserPrompts(&prompts); }
  ~ScopedPrompts() { SetUserPrompts(nullptr); }
  TScriptedPrompts prompts;
};

const char* const kCrLf = "\r\n";

// Each line gets its CR LF, the last one too, so the expected text ends with a line break.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) (s += l) += kCrLf;
  return s;
}

}  // namespace

// The search begins at the number of children plus one and goes up until a name is free, so gaps
// below are not filled. With D1 and D3 it begins at 3, finds D3 taken and gives D4; with D2 alone
// it begins at 2 and gives D3.
TEST(RecTree, NewNamesTakeTheFirstFreeNumberFromCountPlusOne) {
  struct Case {
    std::vector<std::string> names;
    const char* expected;
  };
  // In the last case "d3" doesn't block D3: names are compared with case, as the failed search for
  // "p2" below also shows.
  const Case cases[] = {{{"D1", "D3"}, "D4"}, {{"D2"}, "D3"}, {{}, "D1"}, {{"D2", "d3"}, "D3"}};
  for (const Case& c : cases) {
    TRecTree tree;
    TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
    // AddDev has already given a default name; SetName puts the one of the case in its place.
    for (const auto& n : c.names) AddDev(tree, port, 1)->SetName(n);
    EXPECT_EQ(port->GetNewName("D"), c.expected);
  }
  TRecTree tree;
  EXPECT_EQ(tree.AddPort(std::make_unique<TRecPort>(&tree))->Name(), "P1");
  EXPECT_EQ(tree.AddPort(std::make_unique<TRecPort>(&tree))->Name(), "P2");
  EXPECT_EQ(tree.FindByName("P2"), tree.Port(1));
  EXPECT_EQ(tree.FindByName("p2"), nullptr);
  EXPECT_EQ(tree.Port(1)->GetIndex(), 1);
}

// Two devices can share an address in the model, since only the dialog's check refuses it. The
// search then takes the one added first.
TEST(RecTree, FindByAddrReturnsTheFirstDeviceOfThatAddress) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  AddDev(tree, port, 4);
  TRecDevice* first = AddDev(tree, port, 7);
  AddDev(tree, port, 7);
  EXPECT_EQ(port->FindByAddr(7), first);
  EXPECT_EQ(port->FindByAddr(5), nullptr);
}

TEST(RecTree, CaptionsOfPortsAndDevices) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  TRecDevice* dev = AddDev(tree, port, 3);
  EXPECT_EQ(dev->Caption(), "D1[3]");
  port->SetComName("COM1");
  struct Case {
    int parity, stopBit;
    const char* caption;
  };
  // Parity 0, 1, 2 is shown as N, O, E, and stop bit 0, 1, 2 as 1, 1.5, 2. The two fields move
  // together here, so three rows cover both lists.
  for (const Case c : {Case{0, 0, "P1[COM1, 9600, N, 8, 1]"}, Case{1, 1, "P1[COM1, 9600, O, 8, 1.5]"},
                       Case{2, 2, "P1[COM1, 9600, E, 8, 2]"}}) {
    port->Parity = c.parity;
    port->StopBit = c.stopBit;
    EXPECT_EQ(port->Caption(), c.caption);
  }
  // Parity is a plain field that takes any number; it is the caption that throws when it finds no
  // letter for it.
  port->Parity = 3;
  EXPECT_THROW(port->Caption(), EQor);
  // Parity is still 3 at this point. The TCP caption doesn't look at the serial fields, so it no
  // longer throws.
  port->SetUseTcp(true);
  port->DevHost = "10.1.2.3";
  EXPECT_EQ(port->Caption(), "P1[10.1.2.3:502]");
}

TEST(RecTree, DeviceStatesSetNoticeAndColour) {
  // The capture stands before the tree, so that what is logged while ports and devices are made is
  // seen as well.
  LogCapture log;
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  EXPECT_EQ(port->Notice(), "Port is closed.");
  EXPECT_EQ(log.Count("Port is closed."), 0) << "a new port's notice is not logged";
  TRecDevice* dev = AddDev(tree, port, 1);
  EXPECT_EQ(dev->Notice(), "Device is not sync.");
  EXPECT_EQ(dev->GetColor(ncNodeBack), clYellow);
  // Unlike a new port, a new device logs its first notice.
  EXPECT_EQ(log.Count("Device is not sync."), 1);
  // The device's own colour and the node's colour are separate: this one changes ncDevBack, while
  // ncNodeBack goes on following the state.
  dev->SetBackColor(0x123456);
  EXPECT_EQ(dev->GetColor(ncDevBack), 0x123456u);
  EXPECT_EQ(port->GetColor(ncDevBack), clSilver);

  struct Case {
    TDevState state;
    const char* notice;
    TColor color;
  };
  // The order matters. The device starts offline, so dsSync comes first and each row is a real
  // change; dsOffline comes last, so the check of the newest log entry and the repeated SetState
  // below both start from it.
  const Case cases[] = {
      {dsSync, "Device is in sync...", clYellow},     {dsSample, "Device is Sampling.", clGreen},
      {dsTimeout, "Communication timout!", clYellow}, {dsBreak, "Device is break!", clYellow},
      {dsDisabled, "Device Disabled.", clGray},       {dsOffline, "Device is not sync.", clYellow},
  };
  for (const Case& c : cases) {
    dev->SetState(c.state);
    EXPECT_EQ(dev->State(), c.state);
    EXPECT_EQ(dev->Notice(), c.notice);
    EXPECT_EQ(dev->GetColor(ncNodeBack), c.color);
  }
  const auto entries = log.Entries();
  EXPECT_EQ(entries.back().id, 10056);
  // The log entry carries the device's name, so notices of different devices can be told apart.
  EXPECT_EQ(entries.back().ident, "D1");
  EXPECT_EQ(entries.back().kind, lkInfo);

  const size_t logged = log.Entries().size();
  dev->SetState(dsOffline);
  EXPECT_EQ(log.Entries().size(), logged) << "an unchanged state does nothing";
  // Taken before the change, so it is a lower bound for the tick that entering dsTimeout stores in
  // the device.
  const uint64_t before = GetTickCount64();
  dev->SetState(dsTimeout);
  EXPECT_GE(dev->WaitTick(), before);
  // Updating the port leaves its own notice as it is and doesn't reset the device's.
  port->Update();
  EXPECT_EQ(port->Notice(), "Port is closed.");
  EXPECT_EQ(dev->Notice(), "Communication timout!");
}

TEST(RecTree, EditsReachTheView) {
  LogCapture log;
  // Declared before the tree and so destroyed after it: the tree holds a bare pointer to the view.
  FakeView view;
  TRecTree tree;
  // Has to come before the first port, which gets its entry at the moment it is added.
  tree.SetViewTree(&view);
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  EXPECT_TRUE(tree.Modified());
  ASSERT_EQ(view.entries.size(), 1u);
  EXPECT_EQ(view.entries[0]->parent, nullptr);
  EXPECT_EQ(view.entries[0]->node, port);
  EXPECT_EQ(port->ViewNode(), view.entries[0].get());

  // Cleared so that the next check shows the device edit marking the tree, not the port added
  // before.
  tree.SetModified(false);
  TRecDevice* dev = AddDev(tree, port, 1);
  EXPECT_TRUE(tree.Modified());
  ASSERT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(view.entries[1]->parent, port->ViewNode());
  EXPECT_TRUE(view.entries[0]->expanded) << "the port opens to show its new device";

  // Its entry is number 2 in the view; the expand checks below count on that.
  TRecPort* other = tree.AddPort(std::make_unique<TRecPort>(&tree));
  // The device was built with the first port as its parent. AddDevice compares the two and throws
  // before adding anything, so the other port stays empty. The catch is written out to compare the
  // text of the message.
  try {
    tree.AddDevice(other, std::make_unique<TModbusDevice>(port));
    ADD_FAILURE() << "a device of another port was accepted";
  } catch (const EQor& e) {
    EXPECT_STREQ(e.what(), "parent port not equal!");
  }
  EXPECT_EQ(other->Count(), 0);

  dev->SetState(dsSample);
  // At least one, because the test doesn't fix how many repaints a change of state costs.
  EXPECT_GE(view.entries[1]->repaints, 1);
  // An exception from the view must not get out of SetState: it is caught and logged, and the new
  // notice is in place all the same.
  view.throwOnRepaint = true;
  dev->SetState(dsSync);
  EXPECT_TRUE(log.Has("SetNotice Error: boom"));
  EXPECT_EQ(dev->Notice(), "Device is in sync...");
  view.throwOnRepaint = false;

  tree.ExpandTree(false);
  EXPECT_FALSE(view.entries[0]->expanded);
  tree.ExpandTree(true);
  // Both ports are checked, entry 0 and entry 2; entry 1 is a device.
  EXPECT_TRUE(view.entries[0]->expanded && view.entries[2]->expanded);

  tree.SetModified(false);
  // From here on the test reads only the view's record of the device, not the dev pointer.
  tree.DelDevice(dev);
  EXPECT_TRUE(view.entries[1]->deleted);
  EXPECT_EQ(port->Count(), 0);
  EXPECT_TRUE(tree.Modified());
  // Ports are removed by index. The rest move down, so the other port is number 0 afterwards.
  tree.DelPort(0);
  EXPECT_TRUE(view.entries[0]->deleted);
  ASSERT_EQ(tree.Count(), 1);
  EXPECT_EQ(tree.Port(0), other);
  // Detached before both objects go, so tearing down the tree makes no calls to the view.
  tree.SetViewTree(nullptr);
}

// The port made on demand is an internal one: it leaves Modified false and gets no entry even with
// a view attached. A second call finds the existing port instead of adding another.
TEST(RecTree, SinglePortIsMadeOnceWithoutMarkingTheTree) {
  FakeView view;
  TRecTree tree;
  tree.SetViewTree(&view);
  TRecPort* port = tree.SinglePort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(tree.SinglePort(), port);
  EXPECT_EQ(tree.Count(), 1);
  EXPECT_FALSE(tree.Modified());
  EXPECT_TRUE(view.entries.empty());
  tree.SetViewTree(nullptr);
}

TEST(RecTree, StartingOnlineAsksForTheFileKindOnceAndADismissalCancels) {
  struct Case {
    // Handed out in order, one for each question.
    std::vector<int> answers;
    bool online;
    int kind;  // of both ports afterwards (0: never set)
  };
  // -1: the question dismissed (its close button or Esc).
  const Case cases[] = {{{2}, true, 2}, {{1}, true, 1}, {{-1, 1}, false, 0}};
  for (const Case& c : cases) {
    ScopedPrompts p;
    for (int a : c.answers) p.prompts.PushFileKind(a);
    TRecTree tree;
    // Two ports, so that one question for the whole tree differs from one for each port. The
    // answer is then set on both.
    TRecPort* p1 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecPort* p2 = tree.AddPort(std::make_unique<TRecPort>(&tree));
    TRecDevice* dev = AddDev(tree, p2, 1);
    EXPECT_EQ(tree.SetPortsActive(true), c.online);
    EXPECT_EQ(p.prompts.FileKindQuestions(), 1);
    EXPECT_EQ(p1->FileKind(), c.kind);
    EXPECT_EQ(p2->FileKind(), c.kind);
    EXPECT_EQ(p1->Active(), c.online);
    EXPECT_EQ(p2->Active(), c.online);
    EXPECT_EQ(tree.Active(), c.online);
    (void)dev;
    // Also called after a cancelled start, where nothing is running; it must do no harm there.
    tree.SetPortsActive(false);
    EXPECT_EQ(p.prompts.FileKindQuestions(), 1) << "stopping asks nothing";
    EXPECT_FALSE(p1->Active() || tree.Active());
  }
}

// ---- The tree file ----

class TreeFileTest : public ::testing::Test {
 protected:
  // Returns the exact bytes, so line ends are compared too. The file stays in place, and the tests
  // load their second tree from what the last call left there.
  std::string Save(const TRecTree& tree) {
    tree.SaveToFile(file);
    const auto bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
  }
  // Must stay ahead of the file member, whose initialiser uses it.
  TempDir dir;
  std::string file = dir.File("QorTree.xml");
  ScopedPrompts prompts;
};

// The text is compared whole, which fixes the order of attributes, the indentation and the line
// ends. Ports and devices are given values away from the defaults, so a swapped or forgotten
// attribute shows up.
TEST_F(TreeFileTest, SavedTreeHasTheExactLayoutAndLoadsBackUnchanged) {
  TRecTree tree;
  TRecPort* tcp = tree.AddPort(std::make_unique<TRecPort>(&tree));
  tcp->SetUseTcp(true);
  tcp->DevHost = "192.168.1.20";
  tcp->SetPeriod(0.5);
  TRecDevice* d = AddDev(tree, tcp, 3);
  d->SetInterval(2);
  // Written with eight hex digits behind a dollar sign, so 0x0000FF becomes $000000FF.
  d->SetBackColor(0x0000FF);
  d->SetBreakAct(1);
  d->SetState(dsDisabled);
  TRecPort* serial = tree.AddPort(std::make_unique<TRecPort>(&tree));
  serial->SetComName("COM2");
  serial->SetTimeout(3000);
  serial->Baudrate = 19200;
  serial->Parity = 2;
  serial->StopBit = 2;
  AddDev(tree, serial, 1);
  AddDev(tree, serial, 2);
  // A port without devices, which is written as one self-closed element.
  tree.AddPort(std::make_unique<TRecPort>(&tree));

  const std::string text = Save(tree);
  EXPECT_EQ(
      text,
      Lines(
          {R"(<?xml version="1.0"?>)", R"(<DevTree fileid="qor.devtree" rev="1">)",
           R"(  <port name="P1" timeout="1000" interval="0.5" delay="500" useTcp="1" comName="" baudrate="9600" parity="0" stopBit="0" devHost="192.168.1.20" devPort="502">)",
           R"(    <dev name="D1" kind="0" addr="3" interval="2" backColor="$000000FF" disabled="1" breakAct="1"/>)",
           R"(  </port>)",
           R"(  <port name="P2" timeout="3000" interval="1" delay="500" useTcp="0" comName="COM2" baudrate="19200" parity="2" stopBit="2" devHost="" devPort="502">)",
           R"(    <dev name="D1" kind="0" addr="1" interval="1" backColor="$00C0C0C0" disabled="0" breakAct="0"/>)",
           R"(    <dev name="D2" kind="0" addr="2" interval="1" backColor="$00C0C0C0" disabled="0" breakAct="0"/>)",
           R"(  </port>)",
           R"(  <port name="P3" timeout="1000" interval="1" delay="500" useTcp="0" comName="" baudrate="9600" parity="0" stopBit="0" devHost="" devPort="502"/>)",
           R"(</DevTree>)"}));

  TRecTree loaded;
  loaded.LoadFromFile(file);
  // Building the tree from a file goes through adding ports and devices, yet it must not count as
  // an edit.
  EXPECT_FALSE(loaded.Modified());
  ASSERT_EQ(loaded.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    TRecPort* a = tree.Port(i);
    TRecPort* b = loaded.Port(i);
    EXPECT_EQ(b->Caption(), a->Caption());
    EXPECT_EQ(b->UseTcp(), a->UseTcp());
    EXPECT_EQ(b->Timeout(), a->Timeout());
    EXPECT_DOUBLE_EQ(b->Period(), a->Period());
    ASSERT_EQ(b->Count(), a->Count());
    for (int k = 0; k < a->Count(); ++k) {
      EXPECT_EQ(b->Device(k)->Caption(), a->Device(k)->Caption());
      EXPECT_EQ(b->Device(k)->State(), a->Device(k)->State());
      EXPECT_EQ(b->Device(k)->BackColor(), a->Device(k)->BackColor());
      EXPECT_EQ(b->Device(k)->Interval(), a->Device(k)->Interval());
      EXPECT_EQ(b->Device(k)->BreakAct(), a->Device(k)->BreakAct());
    }
  }
  // The notice isn't in the file; it follows from the state that disabled="1" restores.
  EXPECT_EQ(loaded.Port(0)->Device(0)->Notice(), "Device Disabled.");
  // Saving again covers what the loop doesn't compare one by one, such as the delay.
  EXPECT_EQ(Save(loaded), text);
  EXPECT_TRUE(prompts.prompts.Questions().empty());
}

// The path is always held by the device, but SaveToFile writes it only with LoadLast on. Reading
// doesn't depend on that switch: the loaded tree never sets it and still gets the path.
TEST_F(TreeFileTest, LastFileIsKeptOnlyWhenTheTreeRemembersIt) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  AddDev(tree, port, 1)->SetLastFile("/data/P1/D1/D1_20261214_090503.NHD");
  EXPECT_EQ(Save(tree).find("lastFile"), std::string::npos);
  tree.SetLoadLast(true);
  // This save also overwrites the file without the path, and the load below reads the new one.
  EXPECT_NE(Save(tree).find(R"(breakAct="0" lastFile="/data/P1/D1/D1_20261214_090503.NHD"/>)"), std::string::npos);
  TRecTree loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.Port(0)->Device(0)->LastFile(), "/data/P1/D1/D1_20261214_090503.NHD");
}

// The live poll gap is written after the attributes every tree file has, and only
// when set, so trees that keep the default are saved as before; a missing or
// malformed attribute is the default (a tenth of each device's save interval).
TEST_F(TreeFileTest, LivePollGapIsWrittenWhenSetAndReadBack) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  AddDev(tree, port, 1);
  EXPECT_EQ(port->LivePollGap(), TRecPort::kLivePollGapDefault);
  // By default the gap is a tenth of the interval given in seconds: 1 s gives 100 ms and 60 s
  // gives 6000 ms.
  EXPECT_EQ(port->LivePollGapMs(1), 100);
  EXPECT_EQ(port->LivePollGapMs(60), 6000);
  EXPECT_EQ(Save(tree).find("livePollGap"), std::string::npos);
  // Zero is among the cases because it is a setting of its own and must be written, not taken for
  // "not set".
  struct {
    int set;
    const char* text;
  } cases[] = {{250, R"(devPort="502" livePollGap="250">)"}, {0, R"(devPort="502" livePollGap="0">)"}};
  for (const auto& c : cases) {
    port->SetLivePollGap(c.set);
    // A gap that is set replaces the tenth: with an interval of 1 the result is 250 or 0, not 100.
    EXPECT_EQ(port->LivePollGapMs(1), c.set);
    EXPECT_NE(Save(tree).find(c.text), std::string::npos) << c.set;
    TRecTree loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.Port(0)->LivePollGap(), c.set);
  }
  // Any negative number means the default, so -7 reads back as kLivePollGapDefault and the
  // attribute disappears from the file again.
  port->SetLivePollGap(-7);
  EXPECT_EQ(port->LivePollGap(), TRecPort::kLivePollGapDefault);
  EXPECT_EQ(Save(tree).find("livePollGap"), std::string::npos);

  // The empty string leaves the attribute out altogether.
  for (const char* attr : {R"(livePollGap="-5")", R"(livePollGap="soon")", ""}) {
    WriteFileBytes(file, std::string(R"(<?xml version="1.0"?><DevTree fileid="qor.devtree" rev="1"><port name="P1" )") +
                             attr + "/></DevTree>");
    TRecTree loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 1) << attr;
    EXPECT_EQ(loaded.Port(0)->LivePollGap(), TRecPort::kLivePollGapDefault) << attr;
  }
}

// The name holds every character that needs escaping and must come back unchanged. Line breaks and
// the tab are written as character references because an XML parser turns the bare ones in an
// attribute into blanks.
TEST_F(TreeFileTest, AttributeTextSurvivesTheRoundTrip) {
  TRecTree tree;
  TRecPort* port = tree.AddPort(std::make_unique<TRecPort>(&tree));
  port->SetName("a\"b&c<d>e\nf\rg\th 端口");
  // The control byte 0x01 is dropped and the byte 0xFF, which is never valid in UTF-8, becomes
  // U+FFFD, the bytes EF BF BD. What loads is therefore this mended text and not the original.
  port->SetComName(std::string("x\x01y\xFFz"));  // not representable in XML 1.0
  const std::string text = Save(tree);
  EXPECT_NE(text.find(R"(name="a&#34;b&#38;c&#60;d&#62;e&#10;f&#13;g&#9;h 端口")"), std::string::npos);
  EXPECT_NE(text.find("comName=\"xy\xEF\xBF\xBDz\""), std::string::npos);
  TRecTree loaded;
  loaded.LoadFromFile(file);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.Port(0)->Name(), port->Name());
  EXPECT_EQ(loaded.Port(0)->ComName(), "xy\xEF\xBF\xBDz");
}

TEST_F(TreeFileTest, ForeignOrBrokenFilesAreRefusedAndLeaveTheTreeAsItWas) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The fileid must match with its case. The binary text is given with its length, as it begins
  // with a zero byte and would otherwise end there and repeat the empty case.
  const Case cases[] = {
      {"fileid differs in case", R"(<DevTree fileid="QOR.devtree" rev="1"><port name="X"/></DevTree>)"},
      {"no fileid", R"(<DevTree rev="1"><port name="X"/></DevTree>)"},
      {"cut short", R"(<DevTree fileid="qor.devtree" rev="1"><port name="X"><dev name="Y")"},
      {"not XML", std::string("\x00\x01\xFFQOR", 6)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so the count of one question applies to this load alone.
    ScopedPrompts p;
    TRecTree tree;
    tree.AddPort(std::make_unique<TRecPort>(&tree));
    // Set so that a refused load which cleared the flag would be noticed.
    tree.SetModified(true);
    WriteFileBytes(file, c.text);
    // The fault is told to the user once and doesn't come out as an exception. The file has to be
    // judged before the tree is touched, since port X is readable in some of these texts and still
    // must not appear.
    tree.LoadFromFile(file);
    ASSERT_EQ(p.prompts.Questions().size(), 1u);
    EXPECT_EQ(p.prompts.Questions()[0].text, "Invalid config file!");
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.Port(0)->Name(), "P1");
    EXPECT_TRUE(tree.Modified());
  }
  TRecTree tree;
  // A missing file is no fault: nothing is asked and the tree stays empty.
  tree.LoadFromFile(dir.File("missing.xml"));
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_TRUE(prompts.prompts.Questions().empty());
}

TEST_F(TreeFileTest, MissingOrMalformedAttributesKeepTheirDefaults) {
  LogCapture log;
  // Neither the root's name nor rev is checked, only fileid. A leading dollar sign marks hex, so
  // $4B00 is 19200 and $0A is 10; blanks around a number are allowed. 99999999999 doesn't fit an
  // int and leaves the port number at 502.
  WriteFileBytes(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<AnyRoot fileid="qor.devtree" rev="9">
  <port timeout="abc" interval="x" parity="7" stopBit="-1" useTcp="zz" baudrate="$4B00" delay=" 20 " devPort="99999999999">
    <dev name="A" kind="5" addr="x" backColor="$FF00FF00" disabled="1"><deeper><still/></deeper></dev>
    <dev name="B" kind="2" addr="$0A" interval="nan"/>
    <dev name="C" kind="junk" breakAct="4"/>
  </port>
  <gadget name="P9" useTcp="3" interval="nan"/>
</AnyRoot>
)");
  TRecTree tree;
  // The classes must be registered before the load, which picks the class of each device by its
  // kind.
  tree.setDeviceCls(dkQOR, TDeviceClass::Of<TDevA>());
  tree.setDeviceCls(dkUHD, TDeviceClass::Of<TDevB>());
  tree.LoadFromFile(file);
  EXPECT_FALSE(tree.Modified());
  ASSERT_EQ(tree.Count(), 2);
  TRecPort* p = tree.Port(0);
  // A missing name stays empty; the loader doesn't make up P1 as adding a port by hand does.
  EXPECT_EQ(p->Name(), "");
  EXPECT_EQ(p->Timeout(), 1000);
  EXPECT_DOUBLE_EQ(p->Period(), 1.0);
  EXPECT_EQ(p->Parity, 0);
  EXPECT_EQ(p->StopBit, 0);
  EXPECT_FALSE(p->UseTcp());
  EXPECT_EQ(p->Baudrate, 19200);
  EXPECT_EQ(p->Delay(), 20);
  EXPECT_EQ(p->DevPort, 502);
  ASSERT_EQ(p->Count(), 3);
  TRecDevice* a = p->Device(0);
  EXPECT_NE(dynamic_cast<TDevA*>(a), nullptr) << "kind 5 loads as the first kind";
  EXPECT_TRUE(log.Has("device kind 5 out of range, loaded as 0"));
  EXPECT_EQ(a->Addr(), 1);
  // The full 32 bits are kept, the top byte included.
  EXPECT_EQ(a->BackColor(), 0xFF00FF00u);
  EXPECT_EQ(a->State(), dsDisabled);
  TRecDevice* b = p->Device(1);
  EXPECT_NE(dynamic_cast<TDevB*>(b), nullptr);
  EXPECT_EQ(b->Addr(), 10);
  EXPECT_EQ(b->Interval(), 1);
  // A kind that isn't a number loads as kind 0, like one out of range.
  EXPECT_NE(dynamic_cast<TDevA*>(p->Device(2)), nullptr);
  EXPECT_EQ(p->Device(2)->BreakAct(), 4);
  // Elements count by their level and not by their name, so the gadget becomes a port.
  EXPECT_EQ(tree.Port(1)->Name(), "P9");
  // Any number but zero counts as true, while the "zz" of the first port leaves the default.
  EXPECT_TRUE(tree.Port(1)->UseTcp());
  // "nan" parses as a floating point number, so the loader has to refuse it explicitly; no range
  // comparison with it holds.
  EXPECT_DOUBLE_EQ(tree.Port(1)->Period(), 1.0);
  EXPECT_TRUE(prompts.prompts.Questions().empty());

  // The kind written back is the first device class each device belongs to.
  tree.setDeviceCls(dkNHD, TDeviceClass::Of<TModbusDevice>());
  // Device B was loaded as kind 2. On saving, the kinds are tried from 0 up: it is no TDevA, but
  // it is a TModbusDevice, which is now registered for kind 1, so 1 is written.
  const std::string text = Save(tree);
  EXPECT_NE(text.find(R"(<dev name="A" kind="0")"), std::string::npos);
  EXPECT_NE(text.find(R"(<dev name="B" kind="1")"), std::string::npos) << "TDevB is a TModbusDevice too";
}

// Values the port and device dialogs would refuse keep the defaults, each logged.
TEST_F(TreeFileTest, ValuesOutOfTheDialogsRangesKeepTheirDefaults) {
  LogCapture log;
  // All of these parse as numbers, so only the range checks can stop them. An interval means
  // different things by level: 100 is too much for a port, whose limit is 25.5, and 0 is too
  // little for a device.
  WriteFileBytes(file, R"(<?xml version="1.0"?>
<DevTree fileid="qor.devtree" rev="1">
  <port name="P1" timeout="2147483647" interval="100" delay="-5" baudrate="0" devPort="70000">
    <dev name="A" kind="0" addr="300" interval="0" breakAct="9"/>
  </port>
  <port name="P2" timeout="0" interval="0.05"/>
</DevTree>
)");
  TRecTree tree;
  tree.setDeviceCls(dkQOR, TDeviceClass::Of<TDevA>());
  tree.LoadFromFile(file);
  ASSERT_EQ(tree.Count(), 2);
  const TRecPort* p = tree.Port(0);
  EXPECT_EQ(p->Timeout(), 1000);
  EXPECT_DOUBLE_EQ(p->Period(), 1.0);
  EXPECT_EQ(p->Delay(), 500);
  EXPECT_EQ(p->Baudrate, 9600);
  EXPECT_EQ(p->DevPort, 502);
  ASSERT_EQ(p->Count(), 1);
  EXPECT_EQ(p->Device(0)->Addr(), 1);
  EXPECT_EQ(p->Device(0)->Interval(), 1);
  EXPECT_EQ(p->Device(0)->BreakAct(), 0);
  EXPECT_EQ(tree.Port(1)->Timeout(), 1000);
  EXPECT_DOUBLE_EQ(tree.Port(1)->Period(), 1.0);
  // Each refusal is logged with the attribute and the text from the file, so all ten must be
  // found.
  for (const char* refused : {"timeout=2147483647", "interval=100", "delay=-5", "baudrate=0", "devPort=70000",
                              "addr=300", "interval=0", "breakAct=9", "timeout=0", "interval=0.05"}) {
    EXPECT_TRUE(log.HasStart(std::string(refused) + " is out of range")) << refused;
  }
  EXPECT_TRUE(prompts.prompts.Questions().empty());
}

TEST(TreeXml, ParserKeepsThreeLevelsAndRejectsBrokenText) {
  // Root, b and c are the three levels kept; d lies on the fourth and is dropped without an error.
  // Single and double quotes are both accepted, and character references are resolved.
  const TXmlNode root = ParseXmlText("<a x='1' y=\"&#60;\"><b><c z='2'><d/></c></b><b/></a>");
  EXPECT_EQ(root.Name, "a");
  ASSERT_NE(root.Attr("y"), nullptr);
  EXPECT_EQ(*root.Attr("y"), "<");
  // A missing attribute gives a null pointer, so callers must test it before reading.
  EXPECT_EQ(root.Attr("z"), nullptr);
  ASSERT_EQ(root.Children.size(), 2u);
  ASSERT_EQ(root.Children[0].Children.size(), 1u);
  EXPECT_EQ(*root.Children[0].Children[0].Attr("z"), "2");
  EXPECT_TRUE(root.Children[0].Children[0].Children.empty());
  // Wrongly nested tags and a repeated attribute are both errors in XML itself.
  EXPECT_THROW(ParseXmlText("<a><b></a>"), EQor);
  EXPECT_THROW(ParseXmlText("<a x='1' x='2'/>"), EQor);
}

// No field holds more than a path: a tag of megabytes is damage, refused with its
// line (the parser would otherwise take minutes over it), while long real fields load.
TEST_F(TreeFileTest, AnElementLongerThanAnyFieldIsRefusedWithItsLine) {
  // Well under the limit of 65536 bytes for an element, and it must come back whole.
  const std::string longPath(4096, 'p');
  WriteFileBytes(file, "<?xml version=\"1.0\"?>\r\n<root fileid=\"qor.devtree\" note=\"" + longPath + "\"/>\r\n");
  EXPECT_EQ(*ReadXmlFile(file).Attr("note"), longPath);

  // 3 << 20 is 3145728 bytes in a single tag. It begins on the third line, and the message has to
  // name that line.
  WriteFileBytes(file, "<?xml version=\"1.0\"?>\r\n<root fileid=\"qor.devtree\">\r\n  <port x=\"" +
                           std::string(3 << 20, 'x') + "\"/>\r\n</root>\r\n");
  try {
    ReadXmlFile(file);
    FAIL() << "a 3 MB tag was read";
  } catch (const EQor& e) {
    EXPECT_STREQ(e.what(), "an element longer than 65536 bytes at line 3");
  }
}

// ---- Where the tree file lies ----

struct TreePlaceCase {
  const char* what;
  const char* inProgram;   // the program folder's tree file, or none
  const char* inCwd;       // that of the current directory, or none
  bool fromProgramDir;     // started from the program folder itself
  bool programUnwritable;  // the program folder cannot take a file
  bool usesCwd;            // the old file is used where it is
  const char* expected;    // the used file's text afterwards, or none (no file)
};

class TreeFilePlace : public ::testing::TestWithParam<TreePlaceCase> {
 protected:
  // The current directory belongs to the whole process, so it is saved here and put back in
  // TearDown.
  void SetUp() override { oldCwd_ = std::filesystem::current_path(); }
  // Runs before the temp folders are destroyed, so the process has left them by then. The program
  // location is global as well and is reset for the tests that follow.
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    SetProgramLocation("");
  }
  TempDir program, elsewhere;
  std::filesystem::path oldCwd_;
};

// The tree file lies in the program folder whatever the current directory; a tree
// that earlier builds kept in the current directory is taken over once.
TEST_P(TreeFilePlace, IsTheProgramFoldersTakingOverAnOldOneOnce) {
  const TreePlaceCase& c = GetParam();
  // A folder that doesn't exist can't take a file under any account, whereas permission bits
  // wouldn't stop root.
  const std::string home = c.programUnwritable ? program.File("missing/") : program.Path();
  SetProgramLocation("", home);
  const std::string cwd = c.fromProgramDir ? program.Path() : elsewhere.Path();
  // Location and current directory must both be set before DeviceTreeFile is called, as it looks
  // in both.
  std::filesystem::current_path(cwd);
  if (c.inProgram) WriteFileBytes(program.File(kTreeFileName), c.inProgram);
  if (c.inCwd && !c.fromProgramDir) WriteFileBytes(elsewhere.File(kTreeFileName), c.inCwd);

  // This call doesn't just name the file: when only the current directory has one, it also copies
  // it to the program folder.
  const std::string used = DeviceTreeFile();
  const std::string own = ProgramDir() + kTreeFileName;
  // If the copy can't be made, the old file is used in place, named by its full path so that a
  // later change of directory doesn't matter.
  EXPECT_EQ(used, c.usesCwd ? ExpandFileName(elsewhere.File(kTreeFileName)) : own) << c.what;
  if (c.expected) {
    const auto bytes = ReadFileBytes(used);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.what;
  } else {
    // With no file anywhere the path is still returned, but nothing is created there.
    EXPECT_FALSE(FileExists(used)) << c.what;
  }
  // The old file is left as it was.
  if (c.inCwd && !c.fromProgramDir) {
    const auto old = ReadFileBytes(elsewhere.File(kTreeFileName));
    EXPECT_EQ(std::string(old.begin(), old.end()), c.inCwd) << c.what;
  }
  // Taken over once: the program folder's copy is what the next start uses, also
  // after the old one has changed.
  if (c.inCwd && !c.fromProgramDir && !c.usesCwd) {
    // The old file now differs from the copy, so a second takeover would show up as "changed
    // later".
    WriteFileBytes(elsewhere.File(kTreeFileName), "changed later");
    const auto again = ReadFileBytes(DeviceTreeFile());
    EXPECT_EQ(std::string(again.begin(), again.end()), c.expected) << c.what;
  }
  // No partial file may be left in the program folder, whether the copy was made, not needed or
  // impossible.
  std::vector<std::string> left;
  ListFiles(program.Path(), "*.part", &left);
  EXPECT_TRUE(left.empty()) << c.what;
}

// The titles hold blanks, which gtest doesn't allow in test names, so CaseName turns them into
// usable ones. Titles must stay distinct, as the names within a suite have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeFilePlace,
    ::testing::Values(
        TreePlaceCase{"only in the current directory", nullptr, "old tree", false, false, false, "old tree"},
        TreePlaceCase{"in both", "own tree", "old tree", false, false, false, "own tree"},
        TreePlaceCase{"in neither", nullptr, nullptr, false, false, false, nullptr},
        TreePlaceCase{"started from the program folder", "own tree", nullptr, true, false, false, "own tree"},
        TreePlaceCase{"program folder cannot be written", nullptr, "old tree", false, true, true, "old tree"}),
    [](const auto& info) { return CaseName(info.param.what); });

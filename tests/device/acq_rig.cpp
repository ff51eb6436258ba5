/*
 * Runs a device under test against a peer living in the test process, and writes sample history
 * files. The rig starts simulated recorders or a scripted peer, then builds a port and device from
 * the address and link kind this left behind. The scripted peer serves its socket on a thread of
 * its own, while the rig's waiting methods pump the default event loop on the calling thread. Log
 * entries are collected under a lock, so they can be counted at any moment.
 */
#include "acq_rig.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/paths.h"
#include "doc/rec_doc_mgr.h"
#include "record/nhd_file.h"
#include "record/uhd_file.h"
#include "sim_config.h"

namespace qor::test {

// ---- TLogTrap ----

TLogTrap::TLogTrap() {
  SetOnAppLog([this](int, const std::string&, const std::string& msg, TLogKind) {
    std::lock_guard lock(mutex_);
    messages_.push_back(msg);
  });
}

// Leaves no handler instead of restoring an earlier one, so traps must not be nested.
TLogTrap::~TLogTrap() { SetOnAppLog(nullptr); }

int TLogTrap::Count(const std::string& aPrefix) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // A message shorter than the prefix compares unequal; an empty prefix counts all messages.
  for (const auto& m : messages_) n += m.compare(0, aPrefix.size(), aPrefix) == 0;
  return n;
}

std::vector<std::string> TLogTrap::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// ---- TScriptPeer ----

TScriptPeer::TScriptPeer(TReply aReply) : reply_(std::move(aReply)) {
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port number in the address is still 0, so the system picks a free one, and getsockname
  // below learns which.
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0)
    throw EQor("script peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because Run uses the listening socket at once.
  thread_ = std::thread([this] { Run(); });
}

TScriptPeer::~TScriptPeer() {
  // The thread must have ended before the socket it polls is closed. It sees the flag after its
  // current poll, at most about 20 ms later unless a reply is still being made.
  stop_ = true;
  thread_.join();
  ::close(listen_);
}

std::vector<TPdu> TScriptPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TScriptPeer::Run() {
  int conn = -1;
  TPdu buf;
  while (!stop_) {
    // One connection is served at a time; further clients wait in the listen backlog until it
    // closes.
    pollfd p{conn >= 0 ? conn : listen_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (conn < 0) {
      conn = ::accept(listen_, nullptr, nullptr);
      continue;
    }
    uint8_t chunk[4096];
    const ssize_t n = ::read(conn, chunk, sizeof chunk);
    if (n <= 0) {
      ::close(conn);
      conn = -1;
      // A half-received frame must not be joined to the first bytes of the next connection.
      buf.clear();
      continue;
    }
    buf.insert(buf.end(), chunk, chunk + n);
    // TCP keeps no frame boundaries, so a read may bring part of a frame or several. The length in
    // bytes 4 and 5 counts the unit byte and the PDU: a 5-byte request has length 6, so the frame
    // is 12 bytes and its PDU is bytes 7 to 11.
    while (buf.size() >= 7 && buf.size() >= 6 + static_cast<size_t>(buf[4] << 8 | buf[5])) {
      const size_t total = 6 + (buf[4] << 8 | buf[5]);
      const TPdu pdu(buf.begin() + 7, buf.begin() + static_cast<ptrdiff_t>(total));
      const uint8_t tid0 = buf[0], tid1 = buf[1], unit = buf[6];
      buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(total));
      {
        std::lock_guard lock(mutex_);
        // Noted before the reply is made, so requests left unanswered are listed too.
        requests_.push_back(pdu);
      }
      // Runs on the peer's thread and outside the lock, so the function may call Requests(), but
      // data it shares with the test needs its own protection.
      const std::optional<TPdu> reply = reply_(pdu);
      if (!reply) continue;
      const size_t len = reply->size() + 1;
      // The transaction id and unit are echoed so that the client can match the answer to its
      // request.
      TPdu frame{tid0, tid1, 0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), unit};
      frame.insert(frame.end(), reply->begin(), reply->end());
      if (::write(conn, frame.data(), frame.size()) < 0) break;
    }
  }
  if (conn >= 0) ::close(conn);
}

// ---- TAcqRig ----

TAcqRig::TAcqRig() {
  ResetAppIni(dir_.File("qor.ini"));
  SetUserPrompts(&prompts_);
  DefaultEventLoop().BindToCurrentThread();
  tree_ = std::make_unique<TRecTree>();
}

TAcqRig::~TAcqRig() {
  // Offline first, then the tree (which frees port and device), then the peers.
  if (port_) port_->SetActive(false);
  // Runs what is still queued while the port and device exist; the second call takes what freeing
  // the tree has queued.
  DefaultEventLoop().ProcessPending();
  tree_.reset();
  DefaultEventLoop().ProcessPending();
  sim_.reset();
  script_.reset();
  SetUserPrompts(nullptr);
}

void TAcqRig::StartSim(const std::vector<std::string>& aSpecs, TLinkKind aLink) {
  std::vector<recsim::TSimRecorderCfg> cfgs;
  for (const auto& s : aSpecs) cfgs.push_back(recsim::ParseRecorderSpec(s));
  sim_ = std::make_unique<recsim::TSimServer>(std::move(cfgs));
  tcp_ = aLink == lkTcp;
  if (tcp_)
    tcpPort_ = sim_->ListenTcp("127.0.0.1", 0);
  else
    ptyPath_ = sim_->OpenPty();
  // Recorders replaced under an existing port are reached at their new address.
  if (port_) {
    // Only the addresses change here; an existing port keeps the link kind it was made with.
    port_->DevPort = tcpPort_;
    port_->SetComName(ptyPath_);
  }
}

// An existing port is not redirected, so call this before MakeDevice.
void TAcqRig::StartScript(TScriptPeer::TReply aReply) {
  script_ = std::make_unique<TScriptPeer>(std::move(aReply));
  tcp_ = true;
  tcpPort_ = script_->Port();
}

void TAcqRig::PlugLine(const std::vector<std::string>& aSpecs) {
  StartSim(aSpecs, lkPty);
  const std::string link = dir_.File("ttyRecorder");
  ::unlink(link.c_str());
  // The link gives the line one fixed name, although the pseudo-terminal behind it may be a
  // different one after each plugging in.
  if (::symlink(ptyPath_.c_str(), link.c_str()) != 0) throw EQor("cannot link " + link);
  ptyPath_ = link;
  // StartSim has just given the port the pseudo-terminal's own name; this puts the link's name
  // back.
  if (port_) port_->SetComName(link);
}

void TAcqRig::UnplugLine() {
  ::unlink(dir_.File("ttyRecorder").c_str());
  sim_.reset();
}

// The tree owns the port and the port owns the device; port_ and dev_ merely point at them and are
// valid until the tree is freed. Start the peer first, since the link kind is read here.
TQorDevice& TAcqRig::MakeDevice(const std::string& aRealFile, int aFileKind, int aAddr) {
  auto port = std::make_unique<TModbusLinker>(tree_.get());
  port_ = port.get();
  tree_->AddPort(std::move(port));
  port_->SetUseTcp(tcp_);
  port_->DevHost = "127.0.0.1";
  port_->DevPort = tcpPort_;
  port_->SetComName(ptyPath_);
  port_->Baudrate = 115200;
  port_->SetTimeout(300);
  port_->SetPeriod(1.0);
  port_->SetFileKind(aFileKind);
  const std::string file = aRealFile.find('/') == std::string::npos ? dir_.File(aRealFile) : aRealFile;
  auto dev = aRealFile.empty() ? std::make_unique<TQorDevice>(port_) : std::make_unique<TQorDevice>(port_, file);
  dev_ = dev.get();
  dev_->SetAddr(aAddr);
  port_->Add(std::move(dev));
  return *dev_;
}

bool TAcqRig::RunUntil(const std::function<bool()>& aPred, milliseconds aTimeout) {
  return DefaultEventLoop().RunUntil(aPred, aTimeout);
}

void TAcqRig::RunFor(milliseconds aTime) { DefaultEventLoop().RunFor(aTime); }

// Gives 0 while there is no device, document or data.
int TAcqRig::Rows() const {
  const TRecDocMgr* doc = dev_ ? dev_->RealDoc() : nullptr;
  return doc && doc->Data() ? doc->Data()->RowCount() : 0;
}

void TAcqRig::Start() { port_->SetActive(true); }

void TAcqRig::Stop() {
  port_->SetActive(false);
  DefaultEventLoop().ProcessPending();
}

// The result is null when NewFile gives no file, so callers must check it.
std::unique_ptr<TRecFile> OpenRecord(const std::string& aFileName) {
  auto f = TRecFile::NewFile(aFileName, true);
  if (f) f->LoadFileInfo(true);
  return f;
}

// ---- history files ----

namespace {

TChanInfo NhdChan(int i) {
  TChanInfo c{};
  SetAnsiField("Temp" + std::to_string(i), c.ChanName);
  SetAnsiField("C", c.UnitName);
  // Limits are whole numbers with one decimal place implied: 1000 stands for 100.0 and the high
  // alarm of 900 for 90.0.
  c.Limit.Range = 1000;
  c.Limit.AlmH = 900;
  c.Low_point = c.Range_point = c.AlmH_point = 1;
  c.Point = 1;
  c.LineX = 1;
  c.LineColor = 0x0000FF;
  c.Display = 1;
  return c;
}

}  // namespace

// An NHD history file of two channels, `rows` rows one second apart from t0.
void WriteHistoryNhd(const std::string& name, TDateTime t0, int rows) {
  TNhdFile f(name, false);
  f.WriteRealData();
  TUnitInfo u{};
  SetAnsiField("NHD", u.FileType);
  SetAnsiField("REC1", u.UnitName);
  u.ChanNum = 2;
  u.RecInterval = 1;
  u.Version = 1;
  f.SetUnitInfo(u);
  for (int i = 0; i < 2; ++i) f.SetChanInfo(i, NhdChan(i));
  TSumData sum{};
  sum.SumTime = EncodeTimeMark(t0);
  sum.SumNum = 1;
  sum.Accums[0] = {12.5f, 3.25f};
  f.SetSumData(sum);
  TDataBlock row(2, 1);
  for (int r = 0; r < rows; ++r) {
    // A sawtooth from 0 to 99 that stays within the scale: row 250 holds 50.
    row.ChRow(0)->cp[0] = {r % 100 * 1.0, 0};
    row.ChRow(0)->cp[1] = {50.0, 0};
    f.WriteRow(r, row);
  }
  TRecInfo ri = f.RecInfo();
  ri.StartTime = EncodeTimeMark(t0);
  // The end is the time of the last row, so 30 rows end 29 seconds after t0. This needs at least
  // one row.
  ri.EndTime = EncodeTimeMark(t0 + (rows - 1) * kOneSecond);
  f.SetRecInfo(ri);
}

void WriteHistoryUhd(const std::string& name, TDateTime t0, int rows) {
  TUhdFile f(name, false);
  f.WriteRealData();
  TUnitInfo u{};
  SetAnsiField("UHD", u.FileType);
  SetAnsiField("REC2", u.uhdUnitName);
  u.ChanNum = 2;
  u.RecInterval = 1;
  f.SetUnitInfo(u);
  for (int i = 0; i < 2; ++i) {
    TChanInfoU c{};
    // Both formats share one channel description, converted here for UHD.
    TUhdChan::N2U(NhdChan(i), c, i);
    f.SetChanInfoU(i, c);
  }
  TDataBlock row(2, 1);
  for (int r = 0; r < rows; ++r) {
    // Each row carries its own time, so no start and end are set as in the NHD file.
    row.ChRow(0)->Tick = t0 + r * kOneSecond;
    // Rows 0, 7, 14 and so on are marked as breaks but still hold a value, 3.5 in row 7. The
    // second channel is in alarm throughout.
    row.ChRow(0)->cp[0] = {r * 0.5, static_cast<uint16_t>(r % 7 == 0 ? kBreakBit : 0)};
    row.ChRow(0)->cp[1] = {-3.0, kAlarmBit};
    f.WriteRow(r, row);
  }
}

}  // namespace qor::test

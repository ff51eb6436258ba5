// Online commands: a recorder's history files listed and downloaded, and live data
// recorded into a real-data file, on the same acquisition engine as the GUI.
//
//   list     LINK
//   download LINK --files 1,3 [--from TIME] [--to TIME] --dir DIR [--overwrite]
//   record   LINK --seconds S --interval I --kind nhd|uhd --out FILE [--break ACT]
//
// LINK is --tcp HOST:PORT or --serial DEV [--baud B] [--parity N|O|E]
// [--stop 1|1.5|2], plus --addr A, and optionally --timeout MS and --period S.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/prompts.h"
#include "core/text.h"
#include "device/acq_helpers.h"
#include "device/download.h"
#include "device/qor_device.h"
#include "doc/child_view.h"
#include "doc/main_frame.h"
#include "doc/rec_doc_mgr.h"
#include "link/modbus_linker.h"
#include "link/rec_tree.h"

namespace qor::cli {
namespace {

using std::chrono::milliseconds;

const std::vector<std::string> kLinkOptions = {"tcp", "serial", "baud", "parity", "stop", "addr", "timeout", "period"};

struct TLinkArgs {
  bool tcp = true;
  std::string host, device;
  int port = 502, baud = 9600, parity = 0, stopBit = 0, addr = 1, timeout = 1000;
  double period = 1.0;
};

bool ParseInt(const std::string& text, int lo, int hi, int& out) {
  long long v = 0;
  if (!TryStrToInt(text, v) || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// The link options; "" or the error text.
std::string ParseLink(const TArgs& a, TLinkArgs& link) {
  const auto tcp = a.Get("tcp");
  const auto serial = a.Get("serial");
  if (tcp.has_value() == serial.has_value()) return TranslateText("give the link as --tcp HOST:PORT or --serial DEV");
  if (tcp) {
    const size_t colon = tcp->rfind(':');
    if (colon == std::string::npos || colon == 0 || !ParseInt(tcp->substr(colon + 1), 1, 65535, link.port))
      return TranslateText("--tcp needs HOST:PORT");
    link.host = tcp->substr(0, colon);
  } else {
    link.tcp = false;
    link.device = *serial;
    if (link.device.empty()) return TranslateText("--serial needs a device");
    if (!ParseInt(a.Get("baud", "9600"), 50, 4000000, link.baud)) return TranslateText("--baud needs a speed");
    const std::string parity = UpperCase(a.Get("parity", "N"));
    const std::string stop = a.Get("stop", "1");
    if (parity == "N")
      link.parity = 0;
    else if (parity == "O")
      link.parity = 1;
    else if (parity == "E")
      link.parity = 2;
    else
      return TranslateText("--parity is N, O or E");
    if (stop == "1")
      link.stopBit = 0;
    else if (stop == "1.5")
      link.stopBit = 1;
    else if (stop == "2")
      link.stopBit = 2;
    else
      return TranslateText("--stop is 1, 1.5 or 2");
  }
  if (!ParseInt(a.Get("addr", "1"), 0, 255, link.addr)) return TranslateText("--addr is 0 to 255");
  if (!ParseInt(a.Get("timeout", "1000"), 50, 60000, link.timeout)) return TranslateText("--timeout is 50 to 60000 ms");
  if (!TryStrToFloat(a.Get("period", "1"), link.period) || !(link.period >= 0 && link.period <= 3600))
    return TranslateText("--period is 0 to 3600 s");
  return "";
}

// Questions of the engine answered without a person: messages are printed; a
// yes/no question is not (nobody could answer it) and gets the answer the command
// chose from its options (--overwrite); the command tells what came of it.
class TCliPrompts : public IUserPrompts {
 public:
  explicit TCliPrompts(int aYesNo) : FYesNo(aYesNo) {}
  int MessageBox(const std::string& text, const std::string&, int flags) override {
    FLast = text;
    if ((flags & 0x000F) == mbYesNo) return FYesNo;
    std::fprintf(stderr, "%s\n", text.c_str());
    return idOK;
  }
  const std::string& Last() const { return FLast; }
  bool PromptSaveFile(const std::string&, const std::string&, std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  int SelectSaveFileKind(int) override { return -1; }

 private:
  int FYesNo;
  std::string FLast;
};

// The notice line of the main window is stderr here.
class TCliFrame : public IMainFrame {
 public:
  TRecDocMgr* ActiveDoc() const override { return FActive; }
  void SetActiveDoc(TRecDocMgr* aDoc) override { FActive = aDoc; }
  void UpdateActions() override {}
  void UpdateDocStatus() override {}
  void ShowNotice(const std::string& aText) override {
    FLast = aText;
    std::fprintf(stderr, "%s\n", aText.c_str());
  }
  const std::string& Last() const { return FLast; }

 private:
  TRecDocMgr* FActive = nullptr;
  std::string FLast;
};

// SIGINT and SIGTERM are held pending in every thread and looked at by the main
// loop, so no thread is interrupted inside a transfer.
class TStopSignals {
 public:
  TStopSignals() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  }
  ~TStopSignals() {
    // A signal still pending ends the process as it would have.
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  bool Pending() const {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM);
  }
  // Takes the pending signal, so ending the command does not end the process.
  void Consume() {
    timespec zero{0, 0};
    while (sigtimedwait(&FSet, nullptr, &zero) > 0) {
    }
  }

 private:
  sigset_t FSet{}, FOld{};
};

// A device on a port of its own, with the engine's main-thread loop and prompts.
class TOnline {
 public:
  TOnline(const TLinkArgs& aLink, const std::string& aRealFile, int aYesNo) : FPrompts(aYesNo) {
    DefaultEventLoop().BindToCurrentThread();
    SetUserPrompts(&FPrompts);
    SetMainFrame(&FFrame);
    auto port = std::make_unique<TModbusLinker>(&FTree);
    FPort = port.get();
    FTree.AddPort(std::move(port));
    FPort->SetName("CLI");
    FPort->SetUseTcp(aLink.tcp);
    FPort->DevHost = aLink.host;
    FPort->DevPort = aLink.port;
    FPort->SetComName(aLink.device);
    FPort->Baudrate = aLink.baud;
    FPort->Parity = aLink.parity;
    FPort->StopBit = aLink.stopBit;
    FPort->SetTimeout(aLink.timeout);
    FPort->SetPeriod(aLink.period);
    auto dev = std::make_unique<TQorDevice>(FPort, aRealFile);
    FDev = dev.get();
    FDev->SetName("D1");
    FDev->SetAddr(aLink.addr);
    FPort->Add(std::move(dev));
  }
  ~TOnline() {
    FPort->SetActive(false);
    DefaultEventLoop().ProcessPending();
    SetMainFrame(nullptr);
    SetUserPrompts(nullptr);
  }

  TModbusLinker& Port() { return *FPort; }
  TQorDevice& Dev() { return *FDev; }
  const TCliFrame& Frame() const { return FFrame; }
  const TCliPrompts& Prompts() const { return FPrompts; }

  // Pumps the main-thread loop until aDone holds, a stop signal arrives or the
  // time is up; returns aDone().
  bool Run(const std::function<bool()>& aDone, milliseconds aTimeout) {
    const auto end = std::chrono::steady_clock::now() + aTimeout;
    while (!aDone() && !FSignals.Pending() && std::chrono::steady_clock::now() < end)
      DefaultEventLoop().RunUntil(aDone, milliseconds(50));
    return aDone();
  }
  TStopSignals& Signals() { return FSignals; }

 private:
  TStopSignals FSignals;
  TCliPrompts FPrompts;
  TCliFrame FFrame;
  TRecTree FTree;
  TModbusLinker* FPort = nullptr;
  TQorDevice* FDev = nullptr;
};

// A scratch real-data file for the history commands (the acquisition opens one in
// any mode), removed afterwards.
class TScratchFile {
 public:
  TScratchFile() {
    std::string tmpl =
        IncludeTrailingPathDelimiter(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "qor-cli-XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) throw EQor(TranslateText("cannot create a scratch file in the temporary folder"));
    ::close(fd);
    FName = tmpl;
  }
  ~TScratchFile() { std::remove(FName.c_str()); }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

// What the history commands show of a download: the files on stderr, and their
// progress too when stderr is a terminal.
class TCliDownloadView : public IHisDownloadView {
 public:
  void OnProgress(int aMsg, int aVal) override {
    if (aMsg != pgPos || !FFile || !FShowProgress) return;
    const int tenth = aVal / 100;
    if (tenth > FTenth) {
      FTenth = tenth;
      std::fprintf(stderr, "  %d%%\n", tenth * 10);
    }
  }
  void OnHint(int, const std::string& aText) override { FHint = aText; }
  void OnFileList() override { FList = true; }
  void OnFileStart(int aIndex, const std::string& aFileName) override {
    FFile = true;
    FTenth = -1;
    std::fprintf(stderr, "%s\n", Format(TranslateText("file %d -> %s").c_str(), aIndex + 1, aFileName.c_str()).c_str());
    FSaved.push_back(aFileName);
  }
  void OnFinished() override { FFinished = true; }
  void OnEnded() override { FEnded = true; }
  void OnError(const std::string& aText) override {
    FError = aText;
    FEnded = true;
  }

  bool FList = false, FFinished = false, FEnded = false, FFile = false;
  bool FShowProgress = ::isatty(STDERR_FILENO) == 1;
  int FTenth = -1;
  std::string FHint, FError;
  std::vector<std::string> FSaved;
};

// Reads the file list; false with a message when the recorder gave none.
bool ReadFileList(TOnline& aOnline, THisDownload& aDl, TCliDownloadView& aView, std::string& aWhy) {
  aDl.Update();
  // Three tries of each request at most, then the acquisition ends.
  const milliseconds wait(12 * std::max(aOnline.Port().Timeout(), 1000) + 5000);
  aOnline.Run([&] { return aView.FList || aView.FEnded; }, wait);
  if (aView.FList) return true;
  aWhy = aOnline.Signals().Pending() ? TranslateText("stopped") : TranslateText("the recorder sent no file list");
  return false;
}

std::vector<std::string> Known(std::vector<std::string> aMore) {
  aMore.insert(aMore.end(), kLinkOptions.begin(), kLinkOptions.end());
  return aMore;
}

int CheckArgs(const TArgs& a, const std::vector<std::string>& aKnown, TLinkArgs& aLink) {
  if (const std::string error = ArgsError(a, aKnown); !error.empty()) return Fail(error);
  if (!a.Positional().empty()) return Fail(TranslateText("unexpected argument ") + a.Positional()[0]);
  if (const std::string err = ParseLink(a, aLink); !err.empty()) return Fail(err);
  return 0;
}

int CmdList(const std::vector<std::string>& args) {
  const TArgs a(args, {});
  TLinkArgs link;
  if (int rc = CheckArgs(a, Known({}), link)) return rc;
  TScratchFile scratch;
  TOnline online(link, scratch.Name(), idNo);
  TCliDownloadView view;
  THisDownload dl(&online.Dev(), &view);
  std::string why;
  if (!ReadFileList(online, dl, view, why)) return Fail(why);
  const auto files = dl.Files();
  std::printf("index\tstart\tend\n");
  for (size_t i = 0; i < files.size(); ++i)
    std::printf("%zu\t%s\t%s\n", i + 1, FormatRecTime(files[i].FileBegin).c_str(),
                FormatRecTime(files[i].FileEnd).c_str());
  return 0;
}

int CmdDownload(const std::vector<std::string>& args) {
  const TArgs a(args, {"overwrite"});
  TLinkArgs link;
  if (int rc = CheckArgs(a, Known({"files", "from", "to", "dir", "overwrite"}), link)) return rc;
  const auto filesArg = a.Get("files");
  const auto dir = a.Get("dir");
  if (!filesArg || filesArg->empty()) return Fail(TranslateText("--files needs the indexes of the files, e.g. 1,3"));
  if (!dir || dir->empty()) return Fail(TranslateText("--dir needs the folder to save into"));
  std::vector<int> picks;
  size_t from = 0;
  while (from <= filesArg->size()) {
    const size_t comma = std::min(filesArg->find(',', from), filesArg->size());
    int index = 0;
    if (!ParseInt(Trim(filesArg->substr(from, comma - from)), 1, 65536, index))
      return Fail(TranslateText("--files takes indexes from 1 separated by commas"));
    picks.push_back(index);
    from = comma + 1;
  }
  std::optional<TDateTime> lo, hi;
  for (const char* key : {"from", "to"}) {
    TDateTime v = 0;
    std::string error;
    if (!ParseTimeOption(a, key, v, error)) return Fail(error);
    if (a.Has(key)) (key[0] == 'f' ? lo : hi) = v;
  }

  // Folders made only now that the command is about to write.
  CreateProgramFolders();
  TScratchFile scratch;
  TOnline online(link, scratch.Name(), a.Has("overwrite") ? idYes : idNo);
  TCliDownloadView view;
  THisDownload dl(&online.Dev(), &view);
  std::string why;
  if (!ReadFileList(online, dl, view, why)) return Fail(why);
  const int count = static_cast<int>(dl.Files().size());
  for (int index : picks) {
    if (index > count)
      return Fail(Format(TranslateText("the recorder has %d files, there is no file %d").c_str(), count, index));
    dl.SetChecked(index - 1, true);
    if (lo) dl.SetReadBegin(index - 1, *lo);
    if (hi) dl.SetReadEnd(index - 1, *hi);
  }
  dl.SetHisDir(*dir, false);
  dl.Download();
  online.Run([&] { return view.FFinished || view.FEnded; }, std::chrono::hours(24 * 365));
  if (!view.FFinished) {
    if (online.Signals().Pending()) {
      // Stopped by the user, as in the history window: the unfinished file goes.
      dl.Stop(true);
      online.Signals().Consume();
      return Fail(TranslateText("download stopped"));
    }
    if (online.Prompts().Last().find(TranslateText("File is exist, overwrite it?")) != std::string::npos)
      return Fail(TranslateText("download ended: the file exists (--overwrite replaces it)"));
    const std::string reason = !view.FError.empty() ? view.FError : online.Frame().Last();
    return Fail(TranslateText("download ended: ") +
                (reason.empty() ? TranslateText("the recorder stopped answering") : reason));
  }
  for (const auto& f : view.FSaved) std::printf("%s\n", f.c_str());
  return 0;
}

// Prints every row the document receives.
class TRowPrinter : public TChildView {
 public:
  explicit TRowPrinter(TRecDocMgr* aDoc) : TChildView(aDoc) {
    FKind = cvkGrid;
    FClassName = "TRowPrinter";
  }
  void WriteRow(int aRow, const TDataBlock& aData) override {
    const TRecFile* file = FDocMgr->Data();
    std::string line = Format("%d\t", aRow + 1) + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", aData.ChRow(0)->Tick);
    for (int c = 0; c < aData.ColCount(); ++c) {
      const TRecChan* chan = file ? file->GetRecChan(c) : nullptr;
      line += "\t" + (chan ? chan->PvToStr(aData.ChRow(0)->cp[c]) : Format("%g", aData.ChRow(0)->cp[c].Value));
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
};

int CmdRecord(const std::vector<std::string>& args) {
  const TArgs a(args, {});
  TLinkArgs link;
  if (int rc = CheckArgs(a, Known({"seconds", "interval", "kind", "out", "break"}), link)) return rc;
  int seconds = 0, interval = 0, breakAct = baShutdown;
  if (!ParseInt(a.Get("seconds", ""), 1, std::numeric_limits<int>::max(), seconds))
    return Fail(TranslateText("--seconds needs a duration"));
  if (!ParseInt(a.Get("interval", "1"), 1, 86400, interval)) return Fail(TranslateText("--interval is 1 to 86400 s"));
  const std::string kind = LowerCase(a.Get("kind", ""));
  if (kind != "nhd" && kind != "uhd") return Fail(TranslateText("--kind must be nhd or uhd"));
  const auto out = a.Get("out");
  if (!out || out->empty()) return Fail(TranslateText("--out needs the file to record into"));
  // A recording is never replaced: an earlier one under that name (or its
  // unfinished part) stays as it is.
  if (PathKind(*out) != pkMissing || PathKind(acq::PartFileName(*out)) != pkMissing)
    return Fail(Format(TranslateText("%s exists: a recording never replaces another, choose a new name").c_str(),
                       out->c_str()));
  const std::string acts[] = {"stop", "keep", "max", "min", "blank"};
  if (const auto b = a.Get("break")) {
    breakAct = -1;
    for (int i = 0; i < 5; ++i)
      if (LowerCase(*b) == acts[i]) breakAct = i;
    if (breakAct < 0) return Fail(TranslateText("--break is stop, keep, max, min or blank"));
  }

  CreateProgramFolders();
  SetViewFactory([](TRecDocMgr* aDoc, TChildViewKind aKind) -> TChildView* {
    return aKind == cvkGrid ? new TRowPrinter(aDoc) : nullptr;
  });
  TOnline online(link, *out, idNo);
  TQorDevice& dev = online.Dev();
  dev.SetInterval(interval);
  dev.SetBreakAct(breakAct);
  online.Port().SetFileKind(kind == "nhd" ? 1 : 2);
  // A recorder that closes the connection is connected again and its unanswered
  // request retried, so the recording goes on in the same file on the same slots.
  online.Port().SetReconnectOnPeerClose(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  online.Port().SetActive(true);
  if (dev.RealDoc()) dev.RealDoc()->GridView();
  online.Run([&] { return !online.Port().Active(); }, std::chrono::seconds(seconds));
  // The port closes on its own only when the acquisition ended (the recorder was
  // given up on, or is of an unknown kind).
  const bool stoppedByRecorder =
      !online.Port().Active() && !online.Signals().Pending() && std::chrono::steady_clock::now() < end;
  const bool signalled = online.Signals().Pending();
  online.Port().SetActive(false);
  DefaultEventLoop().ProcessPending();
  online.Signals().Consume();
  const int rows = dev.RealDoc() && dev.RealDoc()->Data() ? dev.RealDoc()->Data()->RowCount() : 0;
  // The rows went where nobody finds them (the file was removed, replaced or cut
  // short by another program): the recording failed, for that reason.
  if (const std::string lost = dev.RealFileLost(); !lost.empty()) {
    SetViewFactory(nullptr);
    return Fail(TranslateText("the recording ended: ") + lost);
  }
  // Without a row the file named was not touched: no count is printed for it.
  if (rows > 0)
    std::fprintf(stderr, "%s%s\n", Format(TranslateText("%d rows in %s").c_str(), rows, out->c_str()).c_str(),
                 signalled ? TranslateText(" (stopped)").c_str() : "");
  SetViewFactory(nullptr);
  if (stoppedByRecorder) {
    std::string reason = online.Prompts().Last();
    if (reason.empty()) reason = online.Frame().Last();
    if (reason.empty()) reason = TranslateText("the recorder stopped answering");
    return Fail(TranslateText("the acquisition ended: ") + reason);
  }
  // Rows that could not be written (the reason was told when it began) make the
  // recording incomplete.
  if (dev.SaveFailures() > 0)
    return Fail(Format(TranslateText("%d save slots could not be written").c_str(), dev.SaveFailures()));
  return rows > 0 ? 0 : Fail(TranslateText("no row was recorded"));
}

}  // namespace

QOR_CLI_COMMAND("list",
                "list LINK  (LINK: --tcp HOST:PORT | --serial DEV [--baud B] [--parity N|O|E] [--stop 1|1.5|2], "
                "--addr A [--timeout MS] [--period S])",
                N_("the history files a recorder holds: index, start and end"), CmdList);
QOR_CLI_COMMAND("download", "download LINK --files 1,3 [--from TIME] [--to TIME] --dir DIR [--overwrite]",
                N_("downloads history files of a recorder into a folder; prints the files saved"), CmdDownload);
QOR_CLI_COMMAND("record",
                "record LINK --seconds S --interval I --kind nhd|uhd --out FILE [--break stop|keep|max|min|blank]",
                N_("records live samples of a recorder into a new real-data file; prints every row"), CmdRecord);

}  // namespace qor::cli

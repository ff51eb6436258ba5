// qor-cli's online commands as processes: record stops cleanly on SIGINT and
// SIGTERM and a SIGKILL leaves a file whose counted rows all read; list and
// download fetch a recorder's history files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acq_rig.h"
#include "core/exceptions.h"
#include "core/paths.h"
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace qor::test {
namespace {

// The build folder: from CTest, or the one this test program was built in.
std::string Root() {
  if (!BuildDir().empty()) return BuildDir();
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  for (int up = 0; up < 2 && !exe.empty(); ++up) exe.resize(exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
  return exe;
}

// qor-cli with its stdout on a pipe.
class TCliProcess {
 public:
  // Its standard error goes to aErrFile (none: nowhere).
  explicit TCliProcess(const std::vector<std::string>& aArgs, const std::string& aErrFile = "") {
    const std::string exe = Root() + "/tools/cli/qor-cli";
    int out[2];
    if (::pipe(out) != 0) throw EQor("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int err = aErrFile.empty() ? ::open("/dev/null", O_WRONLY)
                                       : ::open(aErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~TCliProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  // Waits until the process has printed n lines.
  bool WaitLines(size_t n, milliseconds timeout = kWait) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Lines() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[4096];
        const ssize_t got = ::read(out_, buf, sizeof buf);
        if (got <= 0) break;
        text_.append(buf, static_cast<size_t>(got));
      }
    }
    return Lines() >= n;
  }
  size_t Lines() const { return static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')); }
  // What it printed to its standard output by the time it ended.
  std::string Output() {
    while (WaitLines(Lines() + 1)) {
    }
    return text_;
  }
  void Signal(int aSig) { ::kill(pid_, aSig); }
  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
  std::string text_;
};

std::vector<std::string> RecordArgs(TAcqRig& rig, const std::string& kind, const std::string& file) {
  return {"record", "--tcp", rig.SimTcp(), "--seconds", "60", "--interval", "1", "--kind", kind, "--out", file};
}

TEST(CliRecord, StopsCleanlyOnSigintAndSigterm) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=7"}, TAcqRig::lkTcp);
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string file = rig.Dir().File(Format("sig%d.UHD", sig));
    TCliProcess cli(RecordArgs(rig, "uhd", file));
    ASSERT_TRUE(cli.WaitLines(2));
    cli.Signal(sig);
    EXPECT_EQ(cli.Wait(), 0) << sig;
    auto rec = OpenRecord(file);
    ASSERT_TRUE(rec);
    // Every printed row is in the file, with its end time set.
    EXPECT_GE(static_cast<size_t>(rec->RowCount()), cli.Lines());
    EXPECT_NEAR(rec->EndTime(), rec->RowTime(rec->RowCount() - 1), kOneMs);
  }
}

TEST(CliRecord, SigkillLeavesEveryCountedRowReadable) {
  TAcqRig rig;
  rig.StartSim({"kind=nhd1,channels=3,shape=ramp,period=5"}, TAcqRig::lkTcp);
  for (const char* kind : {"nhd", "uhd"}) {
    const std::string file = rig.Dir().File(std::string("killed.") + kind);
    TCliProcess cli(RecordArgs(rig, kind, file));
    ASSERT_TRUE(cli.WaitLines(3));
    cli.Signal(SIGKILL);
    EXPECT_EQ(cli.Wait(), 128 + SIGKILL);
    auto rec = OpenRecord(file);
    ASSERT_TRUE(rec) << kind;
    ASSERT_GE(rec->RowCount(), 3) << kind;
    for (int r = 0; r < rec->RowCount(); ++r) {
      for (int c = 0; c < 3; ++c) {
        // Copied out: the packed row gives no aligned double to refer to.
        const double v = rec->GetChPts(r, c)->Value;
        EXPECT_GE(v, 0.0) << kind << " row " << r;
        EXPECT_LE(v, 100.0) << kind << " row " << r;
      }
    }
  }
}

// A file that is not there, or one that opens with every counted row readable.
void ExpectNoFileOrOneThatOpens(const std::string& aFile, const std::string& aWhat) {
  if (!FileExists(aFile)) return;
  std::unique_ptr<TRecFile> rec;
  try {
    rec = OpenRecord(aFile);
  } catch (const std::exception& e) {
    ADD_FAILURE() << aWhat << ": " << e.what();
    return;
  }
  ASSERT_TRUE(rec && rec->HeaderLoaded()) << aWhat;
  for (int r = 0; r < rec->RowCount(); ++r) EXPECT_NO_THROW(rec->GetChPts(r, 0)) << aWhat << " row " << r;
}

// Killed in its first moments, a recording leaves either no file or one that opens:
// the file takes its name only with its first row.
TEST(CliRecord, SigkillRightAfterTheStartLeavesNoBrokenFile) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=3,shape=ramp"}, TAcqRig::lkTcp);
  for (const char* kind : {"nhd", "uhd"}) {
    for (int ms : {0, 10, 30, 60, 100, 200}) {
      const std::string file = rig.Dir().File(Format("early%d.%s", ms, kind));
      TCliProcess cli(RecordArgs(rig, kind, file));
      std::this_thread::sleep_for(milliseconds(ms));
      cli.Signal(SIGKILL);
      EXPECT_EQ(cli.Wait(), 128 + SIGKILL);
      ExpectNoFileOrOneThatOpens(file, Format("%s killed at %d ms", kind, ms));
    }
  }
}

// An existing file named as the target stays as it was until the recording has a
// row to replace it with: an unreachable recorder leaves it intact (and nothing
// beside it); a recorder that answers replaces it whole.
// A recording never replaces an earlier one: an existing target (or its unfinished
// part) is refused before the link is opened, and stays as it was.
TEST(CliRecord, AnExistingRecordingIsNeverReplaced) {
  TAcqRig rig;
  const std::string file = rig.Dir().File("existing.UHD");
  WriteHistoryUhd(file, EncodeDateTime(2026, 3, 2, 8, 0, 0), 100);
  const auto before = ReadFileBytes(file);
  rig.StartSim({"kind=uhd,channels=3,shape=const,value=4"}, TAcqRig::lkTcp);
  std::vector<std::string> args = RecordArgs(rig, "uhd", file);
  args[4] = "2";  // --seconds
  TCliProcess refused(args);
  EXPECT_EQ(refused.Output(), "");
  EXPECT_EQ(refused.Wait(), 2);
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_FALSE(FileExists(file + ".part"));

  // An unfinished part of a recording under the name counts as a recording.
  const std::string fresh = rig.Dir().File("fresh.UHD");
  WriteFileBytes(fresh + ".part", "x");
  args = RecordArgs(rig, "uhd", fresh);
  args[4] = "2";
  TCliProcess partRefused(args);
  EXPECT_EQ(partRefused.Wait(), 2);
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_EQ(ReadFileBytes(fresh + ".part"), std::vector<unsigned char>{'x'});

  ::unlink((fresh + ".part").c_str());
  TCliProcess up(args);
  EXPECT_EQ(up.Wait(), 0);
  auto rec = OpenRecord(fresh);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->ChanNum(), 3);
  EXPECT_GE(rec->RowCount(), 1);
  EXPECT_FALSE(FileExists(fresh + ".part"));
}

// A name as long as a name may be is recorded into, through its lock and part names.
TEST(CliRecord, RecordsIntoANameAsLongAsANameMayBe) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=2,shape=const,value=4"}, TAcqRig::lkTcp);
  const std::string file = rig.Dir().File(std::string(251, 'r') + ".UHD");
  std::vector<std::string> args = RecordArgs(rig, "uhd", file);
  args[4] = "2";  // --seconds
  TCliProcess cli(args);
  EXPECT_EQ(cli.Wait(), 0);
  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  EXPECT_GE(rec->RowCount(), 1);
  std::vector<std::string> left;
  ListFiles(rig.Dir().Path(), ".*", &left);
  ListFiles(rig.Dir().Path(), "*.part", &left);
  EXPECT_TRUE(left.empty()) << left.front();
}

// Another program removes, replaces or empties the file under a recording: the
// recording ends at its next save slot with the reason and exit status 2, instead of
// going on into a file nobody finds (or one whose headers became zeros) and
// reporting success.
TEST(CliRecord, AFileTakenFromUnderTheRecordingEndsItAsAFailure) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=3,shape=const,value=4"}, TAcqRig::lkTcp);
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    const char* reason;
  } cases[] = {
      {"removed", [](const std::string& f) { std::remove(f.c_str()); }, "was removed"},
      {"replaced",
       [](const std::string& f) {
         WriteFileBytes(f + ".other", std::string(100, 'x'));
         std::rename((f + ".other").c_str(), f.c_str());
       },
       "was replaced by another file"},
      {"emptied", [](const std::string& f) { ::truncate(f.c_str(), 0); }, "was changed by another program"},
  };
  for (const auto& c : cases) {
    const std::string file = rig.Dir().File(std::string(c.what) + ".UHD");
    const std::string errFile = rig.Dir().File(std::string(c.what) + ".err");
    TCliProcess cli(RecordArgs(rig, "uhd", file), errFile);
    ASSERT_TRUE(cli.WaitLines(2)) << c.what;
    c.damage(file);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cli.Wait(), 2) << c.what;
    // Well before the 60 seconds asked for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    const auto err = ReadFileBytes(errFile);
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find("qor-cli: the recording ended: " + file + " " + c.reason), std::string::npos)
        << c.what << ": " << text;
  }
}

// qor-cli record against a recorder that closes the connection often: one row per
// save slot with the recorder's values. A recorder given up on ends the recording
// with the reason shown.
TEST(CliRecord, AConnectionClosedOftenStillGivesOneRowPerSlot) {
  TAcqRig rig;
  rig.StartSim({"kind=uhd,channels=3,shape=const,value=4,close=3"}, TAcqRig::lkTcp);
  const std::string file = rig.Dir().File("closing.NHD");
  std::vector<std::string> args = RecordArgs(rig, "nhd", file);
  args[4] = "4";  // --seconds
  TCliProcess cli(args);
  const std::string printed = cli.Output();
  EXPECT_EQ(cli.Wait(), 0);
  auto rec = OpenRecord(file);
  ASSERT_TRUE(rec);
  EXPECT_GE(rec->RowCount(), 3);
  EXPECT_LE(rec->RowCount(), 5);
  for (int r = 0; r < rec->RowCount(); ++r) EXPECT_NEAR(rec->GetChPts(r, 0)->Value, 4.0, 0.01) << r;

  // Silent after a few samples, three sends at 200 ms: break action "stop".
  rig.StartSim({"kind=uhd,channels=3,shape=const,value=4,stopafter=12"}, TAcqRig::lkTcp);
  const TCliRun run =
      RunCli("record --tcp " + rig.SimTcp() + " --timeout 200 --seconds 30 --interval 1 --kind uhd --out " +
                 rig.Dir().File("given-up.UHD"),
             rig.Dir().Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("the acquisition ended: Communication error!"), std::string::npos) << run.err;
}

// A recorder with two history files: list prints both with their times, download
// saves the chosen one equal to its source and, without --overwrite, refuses to
// replace it the second time.
TEST(CliHistory, ListAndDownload) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  TAcqRig rig;
  const std::string src = rig.Dir().File("recorder");
  ForceDirectories(src);
  const TDateTime t0 = EncodeDateTime(2026, 3, 2, 8, 0, 0);
  WriteHistoryUhd(src + "/A.UHD", t0, 30);
  WriteHistoryUhd(src + "/B.UHD", t0 + 1.0, 300);
  rig.StartSim({"kind=uhd,channels=2,history=" + src}, TAcqRig::lkTcp);

  TCliProcess list({"list", "--tcp", rig.SimTcp()});
  const std::string listed = list.Output();
  EXPECT_EQ(list.Wait(), 0);
  EXPECT_EQ(listed,
            "index\tstart\tend\n"
            "1\t2026-03-02 08:00:00\t2026-03-02 08:00:29\n"
            "2\t2026-03-03 08:00:00\t2026-03-03 08:04:59\n");

  const std::string dir = rig.Dir().File("down");
  const std::vector<std::string> download = {"download", "--tcp", rig.SimTcp(), "--files", "2", "--dir", dir};
  TCliProcess first(download);
  const std::string saved = first.Output();
  ASSERT_EQ(first.Wait(), 0);
  EXPECT_EQ(saved, dir + "/HistData1.UHD\n");
  EXPECT_EQ(ReadFileBytes(dir + "/HistData1.UHD"), ReadFileBytes(src + "/B.UHD"));

  // The second time: refused with the way out named, and no question nobody can answer.
  const TCliRun again = RunCli("download --tcp " + rig.SimTcp() + " --files 2 --dir '" + dir + "'", rig.Dir().Path());
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("--overwrite replaces it"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("overwrite it?"), std::string::npos) << again.err;
  TCliProcess replaced({"download", "--tcp", rig.SimTcp(), "--files", "2", "--dir", dir, "--overwrite"});
  EXPECT_EQ(replaced.Output(), dir + "/HistData1.UHD\n");
  EXPECT_EQ(replaced.Wait(), 0);
}

// A download with --overwrite interrupted midway (Ctrl+C) leaves the file it was to
// replace as it was, and nothing beside it.
TEST(CliHistory, AnInterruptedDownloadKeepsTheFileItWasToReplace) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  TAcqRig rig;
  const std::string src = rig.Dir().File("recorder");
  ForceDirectories(src);
  WriteHistoryUhd(src + "/A.UHD", EncodeDateTime(2026, 3, 2, 8, 0, 0), 3000);
  rig.StartSim({"kind=uhd,channels=2,delay=30,history=" + src}, TAcqRig::lkTcp);
  const std::string dir = rig.Dir().File("down");
  ForceDirectories(dir);
  const std::string target = dir + "/HistData0.UHD";
  WriteHistoryUhd(target, EncodeDateTime(2026, 1, 1, 0, 0, 0), 50);
  const auto before = ReadFileBytes(target);
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  };
  TCliProcess down({"download", "--tcp", rig.SimTcp(), "--files", "1", "--dir", dir, "--overwrite"});
  // Under way: the download is being written beside the target.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (entries().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(entries().size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  down.Signal(SIGINT);
  EXPECT_EQ(down.Wait(), 2);  // a failure
  EXPECT_EQ(ReadFileBytes(target), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"HistData0.UHD"});
}

}  // namespace
}  // namespace qor::test

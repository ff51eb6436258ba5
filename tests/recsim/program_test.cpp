// qor-recsim as users and scripts run it: options, the printed port, the "ComSet"
// it writes for qor, commands on stdin and an orderly end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "core/ini_file.h"
#include "recsim_test_util.h"
#include "test_support.h"

// Handed to posix_spawn so that the child gets the test's own environment.
extern char** environ;

using namespace qor;
using namespace qor::recsim;
using namespace qor::recsim::test;

namespace {

constexpr int kTimeoutMs = 15000;

// Runs qor-recsim as a child process with its stdin and stdout on pipes. A test reads with Line()
// or LineStarting(), sends commands with Say() and collects the exit status with Wait(); pid_
// stays positive until the child has been reaped.
class TProgram {
 public:
  explicit TProgram(std::vector<std::string> args) {
    int out[2], in[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(in), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The parent's pipe ends are closed in the child: holding in[1] itself, it would never see end
    // of file on its stdin.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    const std::string exe = qor::test::BuildDir() + "/tools/recsim/qor-recsim";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ), 0) << exe;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    // The parent's copy of the write end is gone, so the child's exit brings end of file here and
    // Line() returns without waiting out the timeout.
    out_ = out[0];
    in_ = in[1];
  }
  ~TProgram() {
    // After Wait() has reaped the child pid_ is -1, and kill(-1, SIGKILL) would hit every process
    // the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(in_);
  }
  // The next line of stdout, or "" when none comes in time.
  std::string Line() {
    // One deadline covers the whole line, so output trickling in without a newline cannot extend
    // the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      // One read may bring several lines. The buffer is searched before polling, as a line already
      // received would not make the pipe readable again.
      if (const size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char b[256];
      const ssize_t n = ::read(out_, b, sizeof b);
      if (n <= 0) return "";
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  // Lines up to and including the one starting with `prefix`.
  std::string LineStarting(const std::string& prefix) {
    // Lines that do not match are dropped, so a test must ask for lines in the order they are
    // printed. Each Line() gets a fresh timeout, and a blank line ends the search just as a
    // timeout does.
    for (std::string l = Line(); !l.empty(); l = Line())
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  void Say(const std::string& text) {
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Exit status, or -1 when it does not end in time.
  int Wait() {
    for (int i = 0; i < kTimeoutMs / 10; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A death by signal gives 128 plus its number: an unhandled SIGTERM (15) would yield 143,
        // not the 0 the test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buf_;
};

// Sends one frame and gathers the answer until `want` bytes are there, the peer closes or the time
// is up. The result may be longer than `want`, since one read takes up to 512 bytes.
TBytes Exchange(int fd, const TBytes& frame, size_t want, int timeoutMs) {
  EXPECT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  TBytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t b[512];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  return got;
}

}  // namespace

TEST(RecsimProgram, ServesWritesComSetTakesCommandsAndQuits) {
  if (qor::test::BuildDir().empty()) GTEST_SKIP() << "QOR_BUILD_DIR is not set";
  qor::test::TempDir dir;
  const std::string ini = dir.File("qor.ini");
  qor::test::WriteFileBytes(ini, "[ExeSet]\r\nLanguage=en\r\n");
  TProgram p({"--recorder", "address=3,kind=nhd1,channels=2,interval=2", "--tcp", "127.0.0.1:0", "--comset", ini,
              "--exit-with-parent"});
  const std::string tcp = p.LineStarting("tcp ");
  ASSERT_FALSE(tcp.empty());
  const uint16_t port = static_cast<uint16_t>(std::stoi(tcp.substr(tcp.rfind(':') + 1)));
  ASSERT_EQ(p.LineStarting("ready"), "ready");

  TIniFile settings(ini);
  EXPECT_EQ(settings.ReadString("ExeSet", "Language", ""), "en");  // the rest of the file is kept
  EXPECT_TRUE(settings.ReadBool("ComSet", "UseTcp", false));
  EXPECT_EQ(settings.ReadString("ComSet", "DevHost", ""), "127.0.0.1");
  EXPECT_EQ(settings.ReadInteger("ComSet", "DevPort", 0), port);
  EXPECT_EQ(settings.ReadInteger("ComSet", "Address", 0), 3);
  EXPECT_EQ(settings.ReadInteger("ComSet", "Interval", 0), 2);

  const int fd = ConnectLoopback(port);
  EXPECT_GE(fd, 0);
  const TBytes unit = Exchange(fd, TcpFrame(1, 3, Hex("41 FD 01 00")), 139, kTimeoutMs);
  EXPECT_EQ(unit.size(), 139u);

  p.Say("fault 3 drop=1\n");
  // Stdin and the socket have no common order; waiting for this line makes sure the command was
  // handled before the next frame is sent.
  EXPECT_EQ(p.Line(), "recorder 3: faults on");
  // Silence is the passing result and costs the full timeout, which is 300 ms here instead of 15
  // s.
  EXPECT_TRUE(Exchange(fd, TcpFrame(2, 3, Hex("41 FD 00")), 1, 300).empty());
  p.Say("fault 3 off\n");
  EXPECT_EQ(p.Line(), "recorder 3: faults off");
  // The 3 in the header tells this reply from a late answer to frame 2, which would fail the
  // comparison.
  EXPECT_EQ(Exchange(fd, TcpFrame(3, 3, Hex("41 FD 00")), 10, kTimeoutMs), TcpFrame(3, 3, Hex("41 FD 00")));
  p.Say("fault 9 drop=1\n");
  EXPECT_EQ(p.Line(), "qor-recsim: no recorder at address 9");
  ::close(fd);
  p.Say("quit\n");
  EXPECT_EQ(p.Wait(), 0);
}

TEST(RecsimProgram, EndsOnSigtermAndRefusesBadOptions) {
  if (qor::test::BuildDir().empty()) GTEST_SKIP() << "QOR_BUILD_DIR is not set";
  TProgram p({"--pty", "--verbose"});
  EXPECT_EQ(p.LineStarting("pty /dev/").substr(0, 9), "pty /dev/");
  ASSERT_EQ(p.LineStarting("ready"), "ready");
  ::kill(p.Pid(), SIGTERM);
  EXPECT_EQ(p.Wait(), 0);

  // Where a plain --pty is present, a missing transport cannot be the reason for the refusal. Each
  // set needs at least two words, because the failure message prints args[1].
  for (auto args :
       std::vector<std::vector<std::string>>{{"--recorder", "address=1"},  // no transport
                                             {"--tcp", "localhost:x"},
                                             {"--recorder", "kind=abc", "--pty"},
                                             {"--pty", "--stop", "3"},
                                             {"--recorder", "address=1", "--recorder", "address=1", "--pty"},
                                             {"--pty=1", "--verbose"},  // a flag given a value
                                             {"--tcp=", "--pty"}}) {
    TProgram bad(args);
    EXPECT_EQ(bad.Wait(), 2) << args[0] << " " << args[1];
  }
}

TEST(RecsimProgram, HelpVersionAndInlineOptionValues) {
  if (qor::test::BuildDir().empty()) GTEST_SKIP() << "QOR_BUILD_DIR is not set";
  {
    TProgram help({"--help"});
    EXPECT_EQ(help.Line().rfind("usage: qor-recsim", 0), 0u);
    EXPECT_EQ(help.Wait(), 0);
  }
  {
    TProgram version({"--version"});
    EXPECT_EQ(version.Line(), std::string("qor-recsim (QOR) ") + QOR_VERSION);
    EXPECT_EQ(version.Wait(), 0);
  }
  // "--name=value" as "--name value": the recorder spec keeps its own '='.
  TProgram p({"--recorder=address=4,kind=uhd", "--tcp=127.0.0.1:0"});
  // Asked for in print order: recorder, tcp, ready.
  EXPECT_EQ(p.LineStarting("recorder 4").rfind("recorder 4", 0), 0u);
  EXPECT_EQ(p.LineStarting("tcp ").rfind("tcp 127.0.0.1:", 0), 0u);
  ASSERT_EQ(p.LineStarting("ready"), "ready");
  p.Say("quit\n");
  EXPECT_EQ(p.Wait(), 0);
}

// The CPU that one process spends recording many simulated recorders at once: each
// recorder on a Modbus TCP port of its own (one linker thread each), saving every
// second into a real-data file of multi-device operation, at the default live poll
// gap (a tenth of the save interval) unless the second argument sets another.
//
// The simulator runs in a child process on loopback, so the figures are those of
// the recording process alone: "cores" is its CPU time (user + system) over the
// wall time of the measured window, "slots" the share of save slots that got their
// row (rows written / recorders / seconds), "live/s" the live-data requests a
// recorder received a second (counted by the simulator).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "core/app_state.h"
#include "core/dispatcher.h"
#include "core/text.h"
#include "device/qor_device.h"
#include "doc/rec_doc_mgr.h"
#include "link/modbus_linker.h"
#include "record/rec_file.h"
#include "sim_config.h"
#include "sim_server.h"

namespace {

using namespace qor;
using std::chrono::milliseconds;

double CpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The simulated recorders in a child process: addresses 1..n behind one loopback
// listener. The child reports its port and, when asked, the live-data requests it
// has counted; it ends when the parent closes its end of the pipes.
class TSimChild {
 public:
  TSimChild(int recorders, const std::string& spec) {
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      Serve(recorders, spec, toChild[0], toParent[1]);
      ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    in_ = toParent[0];
    out_ = toChild[1];
    uint64_t port = 0;
    if (::read(in_, &port, sizeof port) != sizeof port || port == 0)
      throw std::runtime_error("simulator did not start");
    port_ = static_cast<int>(port);
  }
  ~TSimChild() {
    ::close(out_);
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  int Port() const { return port_; }
  // Live-data requests of all recorders so far.
  uint64_t LiveRequests() {
    const char ask = 'L';
    uint64_t n = 0;
    if (::write(out_, &ask, 1) != 1 || ::read(in_, &n, sizeof n) != sizeof n) return 0;
    return n;
  }

 private:
  static void Serve(int recorders, const std::string& spec, int in, int out) {
    std::vector<recsim::TSimRecorderCfg> cfgs;
    for (int a = 1; a <= recorders; ++a)
      cfgs.push_back(recsim::ParseRecorderSpec(spec + ",address=" + std::to_string(a)));
    recsim::TSimServer sim(std::move(cfgs));
    const uint64_t port = sim.ListenTcp("127.0.0.1", 0);
    if (::write(out, &port, sizeof port) != sizeof port) return;
    char c = 0;
    while (::read(in, &c, 1) == 1) {
      uint64_t n = 0;
      for (const int a : sim.Bus().Addresses()) n += sim.Bus().Counters(a).LiveRequests;
      if (::write(out, &n, sizeof n) != sizeof n) return;
    }
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, port_ = 0;
};

void BM_RecordersAtInterval1(benchmark::State& state) {
  const int recorders = static_cast<int>(state.range(0));
  const int gap = static_cast<int>(state.range(1));
  constexpr int kSeconds = 20;
  TSimChild sim(recorders, "kind=uhd,channels=8,shape=sine");

  char tmpl[] = "/tmp/qor-acq-bench-XXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  ResetAppIni(dir + "qor.ini");
  AppIni().WriteString("ExeSet", "DataPath", dir + "data/");
  AppState().MultiDeviceMode = true;
  DefaultEventLoop().BindToCurrentThread();
  EventLoop& loop = DefaultEventLoop();
  {
    auto tree = std::make_unique<TRecTree>();
    std::vector<TModbusLinker*> ports;
    std::vector<TQorDevice*> devs;
    for (int i = 1; i <= recorders; ++i) {
      TModbusLinker* port = static_cast<TModbusLinker*>(tree->AddPort(std::make_unique<TModbusLinker>(tree.get())));
      port->SetName(Format("P%d", i));
      port->SetUseTcp(true);
      port->DevHost = "127.0.0.1";
      port->DevPort = sim.Port();
      port->SetTimeout(3000);
      port->SetLivePollGap(gap);
      port->SetFileKind(2);
      auto owned = std::make_unique<TQorDevice>(port);
      TQorDevice* dev = owned.get();
      tree->AddDevice(port, std::move(owned));
      dev->SetName("D1");
      dev->SetAddr(i);
      dev->SetInterval(1);
      ports.push_back(port);
      devs.push_back(dev);
    }
    const auto rows = [&] {
      int64_t n = 0;
      for (TQorDevice* d : devs)
        if (d->RealDoc() && d->RealDoc()->Data()) n += d->RealDoc()->Data()->RowCount();
      return n;
    };
    for (TModbusLinker* p : ports) p->SetActive(true);
    const bool started = loop.RunUntil(
        [&] {
          for (TQorDevice* d : devs)
            if (!d->RealDoc() || !d->RealDoc()->Data() || d->RealDoc()->Data()->RowCount() < 2) return false;
          return true;
        },
        milliseconds(120000));
    if (!started) state.SkipWithError("not every recorder was saving within two minutes");

    for (auto _ : state) {
      const int64_t rows0 = rows();
      const uint64_t live0 = sim.LiveRequests();
      const double cpu0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      loop.RunFor(milliseconds(kSeconds * 1000));
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = CpuSeconds() - cpu0;
      state.SetIterationTime(wall);
      state.counters["cores"] = cpu / wall;
      state.counters["slots"] = static_cast<double>(rows() - rows0) / recorders / wall;
      state.counters["live/s"] = static_cast<double>(sim.LiveRequests() - live0) / recorders / wall;
    }
    for (TModbusLinker* p : ports) p->SetActive(false);
    loop.ProcessPending();
    tree.reset();
    loop.ProcessPending();
  }
  AppState().MultiDeviceMode = false;
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RecordersAtInterval1)
    ->ArgNames({"recorders", "gap"})
    ->Args({100, TRecPort::kLivePollGapDefault})
    ->Args({10, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

// The reply decoders of both recorder kinds on arbitrary PDUs: the pure decoders,
// then the protocol objects of an acquisition set up for live data or for a
// download. The first byte chooses the recorder (kind, version, history mode and
// channel count); the rest is a series of PDUs, each behind a two-byte length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/dispatcher.h"
#include "device/nhd_device.h"
#include "device/qor_device.h"
#include "device/uhd_device.h"
#include "link/modbus_linker.h"
#include "record/rec_types.h"

namespace {

using namespace qor;

void PureDecoders(TPduView p, int cols) {
  std::string why;
  (void)pdu::UnitInfoOf(p);
  (void)pdu::RecInfoErrorCode(p);
  TPduView block;
  if (pdu::ParseDataBlock(p, block, why) && block.data() + block.size() > p.data() + p.size()) std::abort();
  for (uint16_t version : {0, 1, 2}) {
    const nhd::TLiveFill fill = nhd::ClassifyLiveData(p, version, cols);
    for (int i = 0; fill == nhd::TLiveFill::Float4 && i < cols; ++i) (void)nhd::Float4At(p, i);
    for (int i = 0; fill == nhd::TLiveFill::Raw16 && i < cols; ++i) (void)nhd::Raw16At(p, i);
  }
  int count = 0;
  const uint8_t* accums = nullptr;
  if (nhd::ParseSumData(p, count, accums, why) && (count > 60 || accums + 8 * count > p.data() + p.size()))
    std::abort();
  std::vector<nhd::TFileTimes> nfiles;
  (void)nhd::ParseFileList(p, nfiles, why);
  (void)nhd::ChanInfoOf(p);
  (void)nhd::HisUnitInfoOf(p);
  (void)nhd::HisRecInfoOf(p);
  (void)nhd::HisChanInfoOf(p);
  (void)nhd::HisSumDataOf(p, why);
  if (uhd::CheckLiveData(p, cols, why))
    for (int i = 0; i < cols; ++i) (void)uhd::Point10At(p, i);
  uint8_t batch = 0;
  std::vector<uhd::TFileTimes> ufiles;
  (void)uhd::ParseFileList(p, batch, ufiles, why);
  uint16_t chan = 0;
  const uint8_t* info = nullptr;
  (void)uhd::ParseChanInfo(p, chan, info);
  (void)uhd::ParseHisChanInfo(p, chan, info);
  (void)uhd::HisUnitInfoOf(p);
  (void)uhd::HisRecInfoOf(p);
}

// A device on a closed port: what it posts to the link is dropped, what it hands
// to the main thread runs when the loop is pumped.
struct TRig {
  TRig() {
    char dir[] = "/tmp/qor-pdu-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder = dir;
    DefaultEventLoop().BindToCurrentThread();
    tree = std::make_unique<TRecTree>();
    auto p = std::make_unique<TModbusLinker>(tree.get());
    port = p.get();
    tree->AddPort(std::move(p));
    auto d = std::make_unique<TQorDevice>(port, folder + "/real.dat");
    dev = d.get();
    port->Add(std::move(d));
  }
  std::string folder;
  std::unique_ptr<TRecTree> tree;
  TModbusLinker* port = nullptr;
  TQorDevice* dev = nullptr;
};

TPdu UnitInfo(const char* tag, int chans, int version) {
  TUnitInfo u{};
  SetAnsiField(tag, u.FileType);
  u.ChanNum = static_cast<uint16_t>(chans);
  u.RecInterval = 1;
  u.Version = static_cast<uint16_t>(version);
  TPdu p{0x41, 0xFD, 0x01, 0x00};
  p.resize(4 + sizeof u);
  EncodeUnitInfo(u, p.data() + 4);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TRig rig;
  const uint8_t sel = data[0];
  const int cols = 1 + (sel >> 3) % 16;
  PureDecoders(TPduView(data + 1, size - 1), cols);

  TQorDevice& dev = *rig.dev;
  dev.ResetStates();
  const bool hist = sel & 4;
  dev.SetHistMode(hist);
  TPdu unit = (sel & 3) == 2 ? UnitInfo("UHD", cols, 0) : UnitInfo("NHD", cols, sel & 1);
  dev.DoRcvPDU(rig.port, unit);
  if (hist) {
    dev.SetFiles({TDevFileInfo{true, 9000, 9000.5, 9000, 9000.5, "f"}});
    dev.SetFid(0);
    dev.StartDownload(rig.folder + "/hist.dat");
  } else {
    dev.CreateRing();
  }
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(static_cast<size_t>(data[at]) << 8 | data[at + 1], size - at - 2);
    TPdu p(data + at + 2, data + at + 2 + n);
    at += 2 + n;
    dev.DoRcvPDU(rig.port, p);
  }
  DefaultEventLoop().ProcessPending();
  return 0;
}

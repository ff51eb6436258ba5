// Writes the seed corpus of every fuzz target into <dir>/<target>/: small valid
// inputs made by the project's own writers (sample files, the simulator's replies,
// requests and replies framed by the simulator's framers, a settings file written
// through the INI class), so that a fuzz run starts from real inputs. Run by
// `make fuzz-corpus`; the output is kept in fuzz/corpus/.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/paths.h"
#include "core/util.h"
#include "record/sample_file.h"
#include "sim_config.h"
#include "sim_frame.h"
#include "sim_recorder.h"

namespace {

using namespace qor;
using TBytes = std::vector<uint8_t>;

std::string g_root;

void Put(const std::string& target, const std::string& name, const TBytes& bytes) {
  const std::string dir = g_root + "/" + target;
  ForceDirectories(dir);
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
    std::exit(1);
  }
}

TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- record files ---------------------------------------------------------------------

void RecordFiles() {
  struct {
    const char* name;
    THistFileKind kind;
    int version, channels, rows;
  } files[] = {{"nhd0_2ch_20rows.NHD", hfkNHD, 0, 2, 20},
               {"nhd1_3ch_30rows.NHD", hfkNHD, 1, 3, 30},
               {"nhd1_1ch_1030rows.NHD", hfkNHD, 1, 1, 1030},  // a second block
               {"uhd_2ch_20rows.UHD", hfkUHD, 0, 2, 20}};
  for (const auto& f : files) {
    TSampleSpec spec;
    spec.Kind = f.kind;
    spec.Version = f.version;
    spec.Channels = f.channels;
    spec.Rows = f.rows;
    spec.Interval = 2;
    const std::string tmp = g_root + "/.sample.tmp";
    WriteSampleFile(tmp, spec);
    Put("record_fuzz", f.name, ReadBytes(tmp));
    std::remove(tmp.c_str());
  }
}

// ---- requests and replies ---------------------------------------------------------------

constexpr uint8_t kPrivate = 0x41, kSub = 0xFD;

struct TRecorder {
  const char* spec;
  bool uhd, v1;
  uint8_t selector;  // the recorder choice of the device target: 3 channels, live data
};
const TRecorder kRecorders[] = {{"kind=nhd0,channels=3", false, false, 16 | 0},
                                {"kind=nhd1,channels=3", false, true, 16 | 1},
                                {"kind=uhd,channels=3", true, false, 16 | 2}};

// What the master asks of a recorder: unit information, each channel's
// description, the live data and (NHD) the accumulation data.
std::vector<TBytes> Requests(const TRecorder& r) {
  std::vector<TBytes> out{{kPrivate, kSub, 0x00, 0x00}, {kPrivate, kSub, 0x01, 0x00}};
  for (uint8_t c = 0; c < 3; ++c)
    out.push_back(r.uhd ? TBytes{kPrivate, kSub, 0x02, 0x00, c} : TBytes{kPrivate, kSub, 0x02, c});
  if (r.uhd) {
    out.push_back({kPrivate, kSub, 0x0A, 0x00});
  } else {
    out.push_back(r.v1 ? TBytes{0x04, 0x01, 0x00, 0x00, 0x03} : TBytes{0x04, 0x00, 0x00, 0x00, 0x06});
    out.push_back({kPrivate, kSub, 0x03, 0x00});
  }
  return out;
}

void Append(TBytes& to, const TBytes& more) { to.insert(to.end(), more.begin(), more.end()); }

void DeviceReplies() {
  for (const auto& r : kRecorders) {
    recsim::TSimRecorder rec(recsim::ParseRecorderSpec(r.spec));
    TBytes seed{r.selector};
    for (const auto& req : Requests(r)) {
      const TBytes reply = rec.Answer(req, 12.5);
      seed.push_back(static_cast<uint8_t>(reply.size() >> 8));
      seed.push_back(static_cast<uint8_t>(reply.size()));
      Append(seed, reply);
    }
    Put("device_pdu_fuzz", std::string(r.uhd ? "uhd" : r.v1 ? "nhd1" : "nhd0") + "_live.bin", seed);
  }
}

void RequestFrames() {
  for (const auto& r : kRecorders) {
    TBytes rtu{0}, tcp{0};  // the first byte puts the whole stream in one piece
    uint16_t tid = 1;
    for (const auto& req : Requests(r)) {
      Append(rtu, recsim::RtuFrame(1, req));
      Append(tcp, recsim::TcpFrame(tid++, 1, req));
    }
    const std::string kind = r.uhd ? "uhd" : r.v1 ? "nhd1" : "nhd0";
    Put("recsim_request_fuzz", kind + "_rtu.bin", rtu);
    Put("recsim_request_fuzz", kind + "_tcp.bin", tcp);
  }
}

// Reply frames as they arrive on a line, in pieces: each piece is a size byte (in
// steps of 37 bytes) followed by the bytes.
void ReplyFrames() {
  for (const auto& r : kRecorders) {
    recsim::TSimRecorder rec(recsim::ParseRecorderSpec(r.spec));
    TBytes rtu, tcp;
    uint16_t tid = 7;
    for (const auto& req : Requests(r)) {
      const TBytes reply = rec.Answer(req, 3.0);
      Append(rtu, recsim::RtuFrame(1, reply));
      Append(tcp, recsim::TcpFrame(tid++, 1, reply));
    }
    for (TBytes* stream : {&rtu, &tcp}) {
      TBytes seed;
      for (size_t at = 0; at < stream->size(); at += 37) {
        seed.push_back(1);
        seed.insert(seed.end(), stream->begin() + static_cast<ptrdiff_t>(at),
                    stream->begin() + static_cast<ptrdiff_t>(std::min(stream->size(), at + 37)));
      }
      const std::string kind = r.uhd ? "uhd" : r.v1 ? "nhd1" : "nhd0";
      Put("link_frame_fuzz", kind + (stream == &rtu ? "_rtu.bin" : "_tcp.bin"), seed);
    }
  }
}

// ---- settings -----------------------------------------------------------------------------

void Settings() {
  const std::string tmp = g_root + "/.qor.ini.tmp";
  std::remove(tmp.c_str());
  {
    TIniFile ini(tmp);
    ini.WriteString("ExeSet", "Lang", "en");
    ini.WriteInteger("ExeSet", "LogLevel", 6);
    ini.WriteInteger("ExeSet", "CacheNum", 8);
    ini.WriteBool("ExeSet", "Mode", false);
    ini.WriteString("ExeSet", "DataPath", "/home/qor/Data/");
    ini.WriteBool("ViewSet", "Y_Auto", true);
    ini.WriteFloat("ViewSet", "Y_Min", -12.5);
    ini.WriteFloat("ViewSet", "Y_Max", 100);
    ini.WriteBool("ComSet", "UseTcp", true);
    ini.WriteString("ComSet", "DevHost", "127.0.0.1");
    ini.WriteInteger("ComSet", "DevPort", 502);
    ini.WriteInteger("ComSet", "Address", 1);
  }
  const TBytes crlf = ReadBytes(tmp);
  std::remove(tmp.c_str());
  Put("settings_fuzz", "qor.ini", crlf);
  // The same with bare line feeds, and as UTF-16LE with its byte-order mark.
  TBytes lf, utf16{0xFF, 0xFE};
  for (const uint8_t c : crlf) {
    if (c != '\r') lf.push_back(c);
    utf16.push_back(c);  // the text is ASCII
    utf16.push_back(0);
  }
  Put("settings_fuzz", "qor_lf.ini", lf);
  Put("settings_fuzz", "qor_utf16.ini", utf16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus DIR\n");
    return 2;
  }
  g_root = argv[1];
  ForceDirectories(g_root);
  RecordFiles();
  DeviceReplies();
  RequestFrames();
  ReplyFrames();
  Settings();
  return 0;
}

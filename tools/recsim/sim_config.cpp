/*
 * Turns text settings into the recorder descriptions the simulator runs on. A command-line list
 * passes through SplitPairs and an INI section through TIniText; both reach BuildRecorder as
 * key/value pairs. It sorts them into recorder, fault and channel settings and builds the channels
 * only after the last pair, so different keys may come in any order. Channel settings stay
 * optional until BuildChannel fills the gaps with defaults, some of them derived from the scale. A
 * key or value that is refused raises EQor through Bad, and LoadSimConfig puts the file and
 * section in front of that message.
 */
#include "sim_config.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "core/exceptions.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace qor::recsim {

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// The order is 0x00BBGGRR, so the first entry is red and the third, 0xFF0000, is blue.
constexpr std::array<uint32_t, 8> kPalette = {0x0000FF, 0x008000, 0xFF0000, 0xFF00FF,
                                              0x808000, 0x0080FF, 0x800080, 0x004080};
// Const and Count are left out of the cycle: a channel gets them only through its shape key.
constexpr std::array<TShape, 5> kShapeCycle = {TShape::Sine, TShape::Ramp, TShape::Noise, TShape::Steps,
                                               TShape::Breaks};

// Being noreturn lets ToKind end in a call to this without a return value after it.
[[noreturn]] void Bad(const std::string& key, const std::string& what) { throw EQor(key + ": " + what); }

// Both bounds are inclusive. Callers narrow the result to int or uint32_t without a further check,
// so a new range has to fit the narrower type.
long long ToInt(const std::string& key, const std::string& v, long long lo, long long hi) {
  long long n = 0;
  if (!TryStrToInt(v, n) || n < lo || n > hi)
    Bad(key, Format("expected an integer %lld..%lld, got \"%s\"", lo, hi, v.c_str()));
  return n;
}

double ToFloat(const std::string& key, const std::string& v) {
  double d = 0;
  // NaN has to be stopped here: a range test such as "f.Refuse < 0 || f.Refuse > 3600" is false
  // for it on both sides and would let it through.
  if (!TryStrToFloat(v, d) || !std::isfinite(d)) Bad(key, "expected a number, got \"" + v + "\"");
  return d;
}

TSimKind ToKind(const std::string& key, const std::string& v) {
  if (SameText(v, "nhd0") || SameText(v, "nhd")) return TSimKind::Nhd0;
  if (SameText(v, "nhd1")) return TSimKind::Nhd1;
  if (SameText(v, "uhd")) return TSimKind::Uhd;
  Bad(key, "expected nhd0, nhd1 or uhd, got \"" + v + "\"");
}

TShape ToShape(const std::string& key, const std::string& v) {
  static const std::map<std::string, TShape> shapes = {
      {"sine", TShape::Sine},     {"ramp", TShape::Ramp},   {"noise", TShape::Noise}, {"steps", TShape::Steps},
      {"breaks", TShape::Breaks}, {"const", TShape::Const}, {"count", TShape::Count}};
  // The names in the table are lower case, so lowering the input makes the lookup ignore case.
  const auto it = shapes.find(LowerCase(Trim(v)));
  if (it == shapes.end()) {
    // The names the table knows, so that a new shape is never left out of the message.
    std::string names;
    // The map is sorted, so the names come out alphabetically: "breaks, const, count, noise, ramp,
    // sine or steps".
    for (auto s = shapes.begin(); s != shapes.end(); ++s)
      names += (s == shapes.begin() ? "" : std::next(s) == shapes.end() ? " or " : ", ") + s->first;
    Bad(key, "expected " + names + ", got \"" + v + "\"");
  }
  return it->second;
}

// "#RRGGBB" as people write colours, or a number in the file's 0x00BBGGRR order.
uint32_t ToColor(const std::string& key, const std::string& v) {
  const std::string t = Trim(v);
  if (t.size() == 7 && t[0] == '#') {
    long long rgb = 0;
    if (!TryStrToInt("0x" + t.substr(1), rgb)) Bad(key, "expected #RRGGBB, got \"" + v + "\"");
    // Swaps the outer bytes and keeps green in place: #FF8000 is read as 0xFF8000 and becomes
    // 0x0080FF.
    return static_cast<uint32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  }
  return static_cast<uint32_t>(ToInt(key, t, 0, 0xFFFFFF));
}

// Expects a key already in lower case. False means only that the key is not a fault key, which
// lets BuildRecorder try it as a channel key next; a known key with a bad value raises EQor
// instead.
bool ApplyFaultKey(TSimFaults& f, const std::string& key, const std::string& v) {
  static const std::map<std::string, int TSimFaults::*> every = {{"drop", &TSimFaults::Drop},
                                                                 {"badcrc", &TSimFaults::BadCrc},
                                                                 {"split", &TSimFaults::Split},
                                                                 {"stale", &TSimFaults::Stale},
                                                                 {"dup", &TSimFaults::Dup},
                                                                 {"close", &TSimFaults::Close},
                                                                 {"oversize", &TSimFaults::Oversize},
                                                                 {"badlen", &TSimFaults::BadLen},
                                                                 {"stopafter", &TSimFaults::StopAfter},
                                                                 {"othertable", &TSimFaults::OtherTable}};
  if (const auto it = every.find(key); it != every.end()) {
    // The map holds pointers to members, so one line stores whichever counter the key selected. A
    // new counter needs an entry in the map and a term in TSimFaults::Any().
    f.*(it->second) = static_cast<int>(ToInt(key, v, 0, 1000000));
  } else if (key == "chunks") {
    // The lower bound is 2 because a reply sent in one piece would not be split.
    f.Chunks = static_cast<int>(ToInt(key, v, 2, 64));
  } else if (key == "gap") {
    f.GapMs = static_cast<int>(ToInt(key, v, 0, 60000));
  } else if (key == "refuse") {
    f.Refuse = ToFloat(key, v);
    if (f.Refuse < 0 || f.Refuse > 3600) Bad(key, "expected 0..3600 seconds");
  } else if (key == "resume") {
    f.ResumeAfter = ToFloat(key, v);
    if (f.ResumeAfter < 0 || f.ResumeAfter > 86400) Bad(key, "expected 0..86400 seconds");
  } else {
    return false;
  }
  return true;
}

// Channel keys, given for every channel or as "ch<n>.<key>" for channel n.
struct TChannelKeys {
  // An empty optional means "not given", which differs from a value equal to the default: Merge
  // must not overwrite with it, and BuildChannel may derive a default from the scale instead.
  std::optional<std::string> Name, Unit;
  std::optional<double> Low, High, AlmLL, AlmL, AlmH, AlmHH, Period, Value;
  std::optional<int> Point;
  std::optional<uint32_t> Color;
  std::optional<TShape> Shape;
};

// The bare lower-case name in key selects the field, while shown is the key as it was given, so an
// error in "ch3.low" names "ch3.low" and not just "low".
bool ApplyChannelKey(TChannelKeys& c, const std::string& key, const std::string& shown, const std::string& v) {
  if (key == "name")
    c.Name = v;
  else if (key == "unit")
    c.Unit = v;
  else if (key == "low")
    c.Low = ToFloat(shown, v);
  else if (key == "high")
    c.High = ToFloat(shown, v);
  else if (key == "almll")
    c.AlmLL = ToFloat(shown, v);
  else if (key == "alml")
    c.AlmL = ToFloat(shown, v);
  else if (key == "almh")
    c.AlmH = ToFloat(shown, v);
  else if (key == "almhh")
    c.AlmHH = ToFloat(shown, v);
  else if (key == "period")
    c.Period = ToFloat(shown, v);
  else if (key == "value")
    c.Value = ToFloat(shown, v);
  else if (key == "point")
    c.Point = static_cast<int>(ToInt(shown, v, 0, 6));
  else if (key == "color")
    c.Color = ToColor(shown, v);
  else if (key == "shape")
    c.Shape = ToShape(shown, v);
  else
    return false;
  return true;
}

void Merge(TChannelKeys& into, const TChannelKeys& from) {
  // Only values that were given replace the earlier ones: with low=0 and high=50 for all channels
  // and ch2.high=80, channel 2 runs from 0 to 80.
  auto take = [](auto& a, const auto& b) {
    if (b) a = b;
  };
  take(into.Name, from.Name), take(into.Unit, from.Unit), take(into.Low, from.Low), take(into.High, from.High);
  take(into.AlmLL, from.AlmLL), take(into.AlmL, from.AlmL), take(into.AlmH, from.AlmH), take(into.AlmHH, from.AlmHH);
  take(into.Period, from.Period), take(into.Value, from.Value), take(into.Point, from.Point);
  take(into.Color, from.Color), take(into.Shape, from.Shape);
}

std::string ReplaceAll(std::string s, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
  return s;
}

TSimChannel BuildChannel(int index, const TChannelKeys& k) {
  TSimChannel c;
  // The index counts from 0, but messages and {n} use the number from 1 that the ch<n> keys use.
  const std::string label = Format("ch%d", index + 1);
  c.Name = ReplaceAll(k.Name.value_or("CH{n}"), "{n}", std::to_string(index + 1));
  c.Unit = k.Unit.value_or("");
  c.Low = k.Low.value_or(0);
  c.High = k.High.value_or(100);
  // Must come before the span is used: the default alarm limits and the default level rely on a
  // positive span.
  if (!(c.High > c.Low)) Bad(label, "high must be above low");
  const double span = c.High - c.Low;
  // The defaults follow the channel's own scale: low=0 and high=200 give 0, 20, 180 and 200.
  c.AlmLL = k.AlmLL.value_or(c.Low);
  c.AlmL = k.AlmL.value_or(c.Low + 0.1 * span);
  c.AlmH = k.AlmH.value_or(c.Low + 0.9 * span);
  c.AlmHH = k.AlmHH.value_or(c.High);
  c.Point = k.Point.value_or(1);
  // The headers store every limit as an Integer scaled by 10^point.
  const double scale = std::pow(10.0, c.Point);
  // Rounds as a stored limit would be and compares with the largest 32-bit integer. At point=6 a
  // high of 2000 gives 2000000000 and fits, while 3000 gives 3000000000 and is refused.
  for (double v : {c.Low, c.High, c.AlmLL, c.AlmL, c.AlmH, c.AlmHH})
    if (std::fabs(std::nearbyint(v * scale)) > 2147483647.0)
      Bad(label, "a limit does not fit the header at this point count");
  // Colours repeat after 8 channels and shapes after 5, so the same pair of defaults returns only
  // after 40 channels.
  c.Color = k.Color.value_or(kPalette[static_cast<size_t>(index) % kPalette.size()]);
  c.Shape = k.Shape.value_or(kShapeCycle[static_cast<size_t>(index) % kShapeCycle.size()]);
  // Gives 60, 75, 90 and 105 seconds in turn, so that neighbouring channels do not run in step.
  c.Period = k.Period.value_or(60.0 + 15.0 * (index % 4));
  if (!(c.Period > 0)) Bad(label, "period must be above 0");
  c.Value = k.Value.value_or(c.Low + span / 2);
  return c;
}

TSimRecorderCfg BuildRecorder(const TPairs& pairs) {
  TSimRecorderCfg r;
  int channels = 4;
  TChannelKeys all;
  // Keyed by the channel number from 1. Both sets of keys are only collected in the loop, since
  // "channels" or a key for all channels may still follow.
  std::map<int, TChannelKeys> one;
  for (const auto& [rawKey, v] : pairs) {
    // Keys ignore case and outer blanks. A key given twice simply overwrites, so the last one
    // counts.
    const std::string key = LowerCase(Trim(rawKey));
    if (key == "address")
      r.Address = static_cast<int>(ToInt(key, v, 1, 247));
    else if (key == "kind")
      r.Kind = ToKind(key, v);
    else if (key == "channels")
      channels = static_cast<int>(ToInt(key, v, 1, 145));
    else if (key == "interval")
      r.Interval = static_cast<int>(ToInt(key, v, 1, 65535));
    else if (key == "product")
      r.Product = v;
    else if (key == "device")
      r.Device = v;
    else if (key == "accums")
      r.Accums = static_cast<int>(ToInt(key, v, 0, 60));
    else if (key == "history")
      r.History = v;
    else if (key == "block")
      r.BlockSize = static_cast<int>(ToInt(key, v, 1, 2000));
    else if (key == "delay")
      r.DelayMs = static_cast<int>(ToInt(key, v, 0, 60000));
    else if (ApplyFaultKey(r.Faults, key, v) || ApplyChannelKey(all, key, key, v))
      continue;
    else if (key.size() > 3 && key.compare(0, 2, "ch") == 0 && key.find('.') != std::string::npos) {
      // For "ch12.low" the dot is at 4, so the number is the 2 characters from position 2, "12",
      // and the rest is "low". Keys such as "channels" and "chunks" were matched above and do not
      // get here.
      const size_t dot = key.find('.');
      const int n = static_cast<int>(ToInt(key, key.substr(2, dot - 2), 1, 145));
      if (!ApplyChannelKey(one[n], key.substr(dot + 1), key, v)) Bad(key, "unknown channel key");
    } else {
      Bad(rawKey, "unknown key");
    }
  }
  // Done after the loop because the address may be given after other keys.
  if (r.Device.empty()) r.Device = Format("SIM%d", r.Address);
  // The range check on n allowed up to 145; only now is the real channel count known. With
  // channels=2, ch3.low=5 is refused rather than ignored.
  for (const auto& [n, keys] : one)
    if (n > channels) Bad(Format("ch%d", n), Format("the recorder has %d channels", channels));
  for (int i = 0; i < channels; ++i) {
    // Each channel starts from a fresh copy, so one channel's own keys do not leak into the next.
    TChannelKeys k = all;
    if (const auto it = one.find(i + 1); it != one.end()) Merge(k, it->second);
    r.Channels.push_back(BuildChannel(i, k));
  }
  return r;
}

TPairs SplitPairs(std::string_view text) {
  TPairs pairs;
  size_t pos = 0;
  // With no comma left, the item runs to the end and pos becomes size + 1, which ends the loop.
  // Empty items are skipped, so "a=1,,b=2," gives two pairs and an empty text gives none.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string item = Trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    // Only the first "=" separates, so a value may contain further ones. It cannot contain a comma
    // here, though a value from an INI file can, as that does not pass through this function.
    const size_t eq = item.find('=');
    if (eq == std::string::npos) Bad(item, "expected key=value");
    pairs.emplace_back(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
  }
  return pairs;
}

}  // namespace

// Chunks, GapMs, Refuse and ResumeAfter are not asked, since they only shape Split, Close and
// StopAfter: "gap=50" alone injects nothing.
bool TSimFaults::Any() const {
  return Drop || BadCrc || Split || Stale || Dup || Close || Oversize || BadLen || StopAfter || OtherTable;
}

TSimRecorderCfg ParseRecorderSpec(std::string_view text) { return BuildRecorder(SplitPairs(text)); }

std::vector<TSimRecorderCfg> LoadSimConfig(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EQor("cannot read " + fileName);
  constexpr std::streamsize kMaxConfig = 1 << 20;
  // One byte more than the limit is requested: a file of exactly 1 MiB passes, and a larger one
  // shows by gcount() exceeding the limit. A shorter file ends the read early, which is the normal
  // case.
  std::string text(static_cast<size_t>(kMaxConfig) + 1, '\0');
  in.read(text.data(), kMaxConfig + 1);
  if (in.gcount() > kMaxConfig) throw EQor(fileName + ": larger than a configuration file can be");
  text.resize(static_cast<size_t>(in.gcount()));
  const TIniText ini(text);
  std::vector<TSimRecorderCfg> recorders;
  const auto sections = ini.Sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    // Names are compared without case, so [Rec1] and [REC1] count as the same section.
    for (size_t j = 0; j < i; ++j)
      if (SameText(sections[i], sections[j])) throw EQor(fileName + ": section [" + sections[i] + "] appears twice");
    TPairs pairs;
    for (const auto& key : ini.Keys(sections[i])) pairs.emplace_back(key, ini.Get(sections[i], key).value_or(""));
    try {
      recorders.push_back(BuildRecorder(pairs));
      // A history folder named relative to the file lies beside the file, wherever
      // the simulator is started from.
      std::string& history = recorders.back().History;
      const std::string dir = ExtractFileDir(fileName);
      // With "/etc/sim/a.ini", "hist" becomes "/etc/sim/hist". An empty name must stay empty, as
      // it means no history, and a file name without a folder leaves the path as it is.
      if (!history.empty() && history[0] != '/' && !dir.empty()) history = dir + "/" + history;
    } catch (const EQor& e) {
      throw EQor(fileName + " [" + sections[i] + "] " + e.what());
    }
  }
  if (recorders.empty()) throw EQor(fileName + ": no recorder section");
  return recorders;
}

// Works on a copy, so a bad key leaves the caller's faults as they were. Faults not named in the
// text keep their values.
TSimFaults ParseFaults(std::string_view text, const TSimFaults& faults) {
  // "off" must stand alone; it also returns Chunks and GapMs to their defaults. In "off,drop=3" it
  // would be refused as an item without "=".
  if (SameText(Trim(text), "off")) return TSimFaults{};
  TSimFaults f = faults;
  for (const auto& [key, v] : SplitPairs(text))
    if (!ApplyFaultKey(f, LowerCase(key), v)) Bad(key, "not a fault key");
  return f;
}

const char* KindName(TSimKind kind) {
  switch (kind) {
    case TSimKind::Nhd0: return "NHD version 0";
    case TSimKind::Nhd1: return "NHD version 1";
    case TSimKind::Uhd: return "UHD";
  }
  return "";
}

// The ranges and defaults are written out by hand, so a change in the parsing functions or in the
// structs' initial values has to be repeated here.
const char* KeyHelp() {
  return "recorder keys:\n"
         "  address=1..247     bus address (unit id), default 1\n"
         "  kind=nhd0|nhd1|uhd NHD version 0 (float values), NHD version 1 (raw words), UHD; default uhd\n"
         "  channels=1..145    default 4\n"
         "  interval=S         record interval in seconds, default 1\n"
         "  product=TEXT device=TEXT   product and unit name in the unit information\n"
         "  accums=0..60       accumulators of an NHD recorder, default 2\n"
         "  history=DIR        folder whose NHD/UHD files the recorder serves as its history\n"
         "  block=1..2000      data bytes per history block, default 1024\n"
         "  delay=MS           reply delay\n"
         "channel keys, for every channel or as ch<n>.<key> for channel n (1-based):\n"
         "  name=TEXT ({n} is the channel number, default CH{n})  unit=TEXT\n"
         "  low=X high=X point=0..6   scale and decimals\n"
         "  almll=X alml=X almh=X almhh=X   alarm limits (default low, 10%, 90%, high)\n"
         "  color=#RRGGBB\n"
         "  shape=sine|ramp|noise|steps|breaks|const|count  period=S  value=X (level of const)\n"
         "                     count: one step of a hundredth of the scale per live-data reply\n"
         "fault keys (k: on every k-th reply, 0 = never):\n"
         "  drop=k badcrc=k badlen=k split=k chunks=N gap=MS\n"
         "  othertable=k       live data of one channel more than the recorder has\n"
         "  stale=k dup=k close=k oversize=k   (TCP only)\n"
         "  refuse=S           TCP: after a close, refuse connections for S seconds (a reboot)\n"
         "  stopafter=N resume=S   answer N requests, then stay silent S seconds (0: for good)\n";
}

}  // namespace qor::recsim

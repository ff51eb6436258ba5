// The records that recorders and this system exchange and store: unit, record and
// channel headers, limits, accumulation data, time marks and the in-memory sample
// row. Every record is packed with the exact size and field offsets of the files
// and payloads; the Decode*/Encode* functions are the only way bytes from outside
// become records (and back), explicitly little-endian whatever the host.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/datetime.h"

namespace qor {

// ---- little-endian access -------------------------------------------------------

template <typename T>
inline T LoadLE(const void* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
  } else {
    unsigned char b[sizeof(T)];
    const auto* s = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = s[sizeof(T) - 1 - i];
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
}

template <typename T>
inline void StoreLE(void* p, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof(T));
  } else {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    auto* d = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) d[i] = b[sizeof(T) - 1 - i];
  }
}

// ---- limits of the model -----------------------------------------------------------

constexpr int kMaxChannels = 145;        // channels 0..144
constexpr int kBlockRows = 1024;         // rows per cached block
constexpr uint16_t kAlarmMask = 0x000F;  // status bits meaning "in alarm"
constexpr uint16_t kBreakMask = 0x0F00;  // status bits meaning "no valid value"
constexpr uint16_t kAlarmBit = 0x0001;   // the alarm bit this system sets
constexpr uint16_t kBreakBit = 0x0100;   // the break bit this system sets
constexpr const char* kBreakText = "-.--";

// ---- records -------------------------------------------------------------------------
// Packed: a field may sit at any address. Read fields by value (copy, or +field);
// binding a reference to one (const T&, std::min/max, EXPECT_EQ) is a misaligned
// access.

#pragma pack(push, 1)

// Byte 0 is year - 2000, then month, day, hour, minute, second.
struct TRecTimeMark {
  uint8_t Year, Month, Day, Hour, Minute, Second;
};

// As TRecTimeMark, then the milliseconds big-endian (high byte first).
struct TRecTimeMarkU {
  uint8_t Year, Month, Day, Hour, Minute, Second;
  uint8_t MsHi, MsLo;
};

struct TUnitInfo {
  char ProductName[16];
  char UnitName[16];  // the device name of NHD files
  uint16_t UnitType;
  uint16_t ChanNum;
  uint16_t RecInterval;  // seconds
  char FileType[8];      // "NHD", "UHD" or empty (NHD)
  uint16_t Version;      // NHD raw scale: 1 = 65534 with 65535 as break, else 65535
  char uhdUnitName[32];  // the device name of UHD files
  uint8_t reserved[48];
};

struct TRecInfo {
  TRecTimeMark StartTime;
  TRecTimeMark EndTime;
  uint32_t RecCount;
  uint8_t reserved[112];
};

struct TRecInfoU {
  TRecTimeMarkU StartTime;
  TRecTimeMarkU EndTime;
  uint64_t RecCount;
  uint32_t RecStatus;
  uint32_t RecInterval;  // milliseconds
  uint8_t reserved[96];
};

// Each value is in engineering units times 10^(its decimal-point count).
struct TLimitInfo {
  int32_t Low, Range, AlmLL, AlmL, AlmH, AlmHH, AlmDBandLL, AlmDBandL, AlmDBandH, AlmDBandHH;
};

struct TChanInfo {
  char ChanName[32];
  char UnitName[32];
  uint16_t SType;
  uint16_t Point;
  TLimitInfo Limit;
  uint8_t Low_point, Range_point, AlmLL_point, AlmL_point, AlmH_point, AlmHH_point;
  uint8_t AlmDBandLL_point, AlmDBandL_point, AlmDBandH_point, AlmDBandHH_point;
  uint8_t SumFun;
  uint8_t LineX;
  uint32_t LineColor;  // 0x00BBGGRR
  uint8_t Display;
  uint8_t Reserved[34];
  uint8_t Axis;
};

struct TChanInfoU {
  char ChanCode[8];
  char ChanName[36];
  char UnitName[16];
  uint8_t reserved1;
  uint8_t SType;
  uint8_t Point;  // also the decimal-point count of every limit
  uint8_t Display;
  TLimitInfo Limit;
  uint8_t reserved2[4];
  uint8_t AlmType[4];
  uint8_t LineColor[3];  // red, green, blue
  uint8_t LineX;
  uint8_t Reserved[43];
  uint8_t Axis;
};

struct TSumAccum {
  float Flow;
  float Therm;
};

struct TSumData {
  TRecTimeMark SumTime;
  uint16_t SumNum;  // valid entries of Accums, at most 60
  TSumAccum Accums[60];
  uint8_t Reserved[24];
};

// One channel value: engineering value and status word (alarm and break bits).
struct TChPointU {
  double Value;
  uint16_t status;
};

using TChPointArray = TChPointU[kMaxChannels];

// One sample row in memory. Rows of a file with N channels are stored back to back
// with a length of RowLen(N) bytes, so only cp[0..N-1] of a row may be used.
struct TChRow {
  TDateTime Tick;
  uint16_t Status;
  TChPointArray cp;
};

#pragma pack(pop)

static_assert(sizeof(TRecTimeMark) == 6);
static_assert(sizeof(TRecTimeMarkU) == 8);
static_assert(sizeof(TUnitInfo) == 128);
static_assert(offsetof(TUnitInfo, UnitType) == 32 && offsetof(TUnitInfo, ChanNum) == 34);
static_assert(offsetof(TUnitInfo, RecInterval) == 36 && offsetof(TUnitInfo, FileType) == 38);
static_assert(offsetof(TUnitInfo, Version) == 46 && offsetof(TUnitInfo, uhdUnitName) == 48);
static_assert(offsetof(TUnitInfo, reserved) == 80);
static_assert(sizeof(TRecInfo) == 128 && offsetof(TRecInfo, RecCount) == 12);
static_assert(sizeof(TRecInfoU) == 128 && offsetof(TRecInfoU, RecCount) == 16);
static_assert(offsetof(TRecInfoU, RecStatus) == 24 && offsetof(TRecInfoU, RecInterval) == 28);
static_assert(sizeof(TLimitInfo) == 40);
static_assert(sizeof(TChanInfo) == 160);
static_assert(offsetof(TChanInfo, SType) == 64 && offsetof(TChanInfo, Limit) == 68);
static_assert(offsetof(TChanInfo, Low_point) == 108 && offsetof(TChanInfo, SumFun) == 118);
static_assert(offsetof(TChanInfo, LineX) == 119 && offsetof(TChanInfo, LineColor) == 120);
static_assert(offsetof(TChanInfo, Display) == 124 && offsetof(TChanInfo, Axis) == 159);
static_assert(sizeof(TChanInfoU) == 160);
static_assert(offsetof(TChanInfoU, ChanName) == 8 && offsetof(TChanInfoU, UnitName) == 44);
static_assert(offsetof(TChanInfoU, SType) == 61 && offsetof(TChanInfoU, Point) == 62);
static_assert(offsetof(TChanInfoU, Display) == 63 && offsetof(TChanInfoU, Limit) == 64);
static_assert(offsetof(TChanInfoU, AlmType) == 108 && offsetof(TChanInfoU, LineColor) == 112);
static_assert(offsetof(TChanInfoU, LineX) == 115 && offsetof(TChanInfoU, Axis) == 159);
static_assert(sizeof(TSumAccum) == 8);
static_assert(sizeof(TSumData) == 512 && offsetof(TSumData, Accums) == 8);
static_assert(offsetof(TSumData, Reserved) == 488);
static_assert(sizeof(TChPointU) == 10);
static_assert(sizeof(TChRow) == 1460 && offsetof(TChRow, cp) == 10);

// Bytes of one in-memory row of a file with `chanCount` channels.
constexpr size_t RowLen(int chanCount) { return 10 + 10 * static_cast<size_t>(chanCount); }

// ---- byte <-> record -----------------------------------------------------------------
// `p` points at exactly the record's size in bytes.

TUnitInfo DecodeUnitInfo(const void* p);
void EncodeUnitInfo(const TUnitInfo& v, void* p);
TRecInfo DecodeRecInfo(const void* p);
void EncodeRecInfo(const TRecInfo& v, void* p);
TRecInfoU DecodeRecInfoU(const void* p);
void EncodeRecInfoU(const TRecInfoU& v, void* p);
TLimitInfo DecodeLimitInfo(const void* p);
void EncodeLimitInfo(const TLimitInfo& v, void* p);
TChanInfo DecodeChanInfo(const void* p);
void EncodeChanInfo(const TChanInfo& v, void* p);
TChanInfoU DecodeChanInfoU(const void* p);
void EncodeChanInfoU(const TChanInfoU& v, void* p);
TSumData DecodeSumData(const void* p);
void EncodeSumData(const TSumData& v, void* p);
TChPointU DecodeChPoint(const void* p);
void EncodeChPoint(const TChPointU& v, void* p);

// ---- enumerations and callbacks ------------------------------------------------------

enum THistFileKind : uint8_t { hfkAuto = 0, hfkNHD = 1, hfkUHD = 2 };
// Which row TimeToRow answers when no row lies within half an interval of the time:
// the one before, the one after, or none (-1, a gap in the data).
enum TFlagT2R : uint8_t { t2rNear2Lo = 0, t2rNear2Hi = 1, t2rCheckBreak = 2 };
enum TLimitInfoField : uint8_t {
  lifLow,
  lifRange,
  lifAlmLL,
  lifAlmL,
  lifAlmH,
  lifAlmHH,
  lifAlmDBandLL,
  lifAlmDBandL,
  lifAlmDBandH,
  lifAlmDBandHH
};
enum TCiu1Field : uint8_t { cifSType, cifPoint, cifDisplay, cifLineX, cifAxis, cifPtLow, cifPtRange };
enum TMergeRange : uint8_t { mrAll, mrBefore, mrAfter };

// Called per row by the iterations: row index, channels in the row, the row.
using TDataCallback = std::function<void(int aRow, int aLen, const TChRow* aChRow)>;
// A channel's new live value as display text, and whether it is in alarm.
using TValChanged = std::function<void(const std::string& aVal, bool aAlarm)>;

// Limit `f` of a limit record (raw, not scaled); ERangeError for an index outside
// TLimitInfoField.
int32_t LimitField(const TLimitInfo& l, TLimitInfoField f);
void SetLimitField(TLimitInfo& l, TLimitInfoField f, int32_t v);

// ---- time marks and device time encodings -------------------------------------------

TRecTimeMark EncodeTimeMark(TDateTime dt);
// Raises EQor on an invalid mark (month 0, day 32 ...).
TDateTime DecodeTimeMark(const TRecTimeMark& m);
bool TryDecodeTimeMark(const TRecTimeMark& m, TDateTime& out);
TRecTimeMark IncTimeMark(const TRecTimeMark& m, int seconds);
std::string TimeMarkToStr(const TRecTimeMark& m);
TRecTimeMarkU EncodeTimeMarkU(TDateTime dt);
TDateTime DecodeTimeMarkU(const TRecTimeMarkU& m);
bool TryDecodeTimeMarkU(const TRecTimeMarkU& m, TDateTime& out);
TRecTimeMarkU IncTimeMarkU(const TRecTimeMarkU& m, int seconds);
// The first six bytes of a UHD mark (milliseconds dropped) and back (0 ms).
TRecTimeMark TimeMarkOfU(const TRecTimeMarkU& m);
TRecTimeMarkU TimeMarkUOf(const TRecTimeMark& m);

// Signed 32-bit seconds since 2000-01-01 00:00:00 local time, little-endian.
// Encode raises ERangeError outside the 32-bit range; Decode raises EQor on a
// negative count.
std::array<uint8_t, 4> EncodeSecs2000(TDateTime dt);
TDateTime DecodeSecs2000(const uint8_t* p);
// Unsigned 64-bit milliseconds since 1970-01-01 00:00:00 UTC, little-endian. The
// local time is shifted by the zone's standard-time offset only (no daylight
// saving), as the recorders do. Decode raises EQor on a value above 2^63.
std::array<uint8_t, 8> EncodeUnixMs(TDateTime localDt);
TDateTime DecodeUnixMs(const uint8_t* p);

// "yyyy-mm-dd hh:nn:ss".
std::string FormatRecTime(TDateTime dt);
// The value with d decimals, as the format "%.<d>f" gives it.
std::string FormatFixed(double value, int d);
// Appends FormatFixed(value, d) to `out` (the hot path of grids and dumps).
void AppendFixed(std::string& out, double value, int d);
// FormatFixed(value, d) written at `p`, which has room for kPutFixedRoom characters,
// for 0 <= d <= kPutFixedMaxDecimals; the end is returned, or null when the text
// does not fit that room (then AppendFixed must be used).
constexpr int kPutFixedMaxDecimals = 17;
constexpr size_t kPutFixedRoom = 64;
char* PutFixed(char* p, double value, int d);
double ClampValue(double a, double lo, double hi);

// Fixed-width NUL-padded 8-bit text fields in the ANSI code page ("ExeSet"/"CodePage",
// default "GBK"). Get converts to UTF-8 and trims characters <= 32 at both ends;
// Set fills the field with zeros and copies at most `width` bytes of the converted
// text (a longer text is cut, even inside a double-byte character).
std::string GetAnsiField(const char* field, size_t width);
void SetAnsiField(std::string_view text, char* field, size_t width);
template <size_t N>
std::string GetAnsiField(const char (&field)[N]) {
  return GetAnsiField(field, N);
}
template <size_t N>
void SetAnsiField(std::string_view text, char (&field)[N]) {
  SetAnsiField(text, field, N);
}
// The code page in use. The setting is read when the first field is converted and
// again by Reload (after the settings change); Set replaces it for the process
// (tools, tests). Code pages are taken as ASCII-compatible: pure ASCII text is
// copied without conversion.
std::string AnsiCodePage();
void SetAnsiCodePage(const std::string& codePage);
void ReloadAnsiCodePage();

}  // namespace qor

/*
 * Turns packed records, time marks, device time counts, numbers and code-page text into their
 * stored or displayed form and back. The record functions walk a raw buffer with a small cursor,
 * field by field in layout order, so the order of their statements is the file format and both
 * directions must change together. Time conversions go through TDateTime, a count of days, which
 * makes adding seconds or changing epoch plain arithmetic. Text fields skip conversion when they
 * are pure ASCII; otherwise they go through one process-wide iconv pair guarded by a mutex and
 * opened on first need.
 */
#include "record/rec_types.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/app_log.h"
#include "core/exceptions.h"
#include "core/text.h"

namespace qor {

// ---- byte <-> record ------------------------------------------------------------------

namespace {

// Forward-only cursor over input bytes. It knows no end, so the caller must supply the whole
// record; Done() only tells how far the reads have moved.
class TReader {
 public:
  explicit TReader(const void* p) : p_(static_cast<const uint8_t*>(p)), start_(p_) {}
  template <typename T>
  T Get() {
    const T v = LoadLE<T>(p_);
    p_ += sizeof(T);
    return v;
  }
  void Bytes(void* dst, size_t n) {
    std::memcpy(dst, p_, n);
    p_ += n;
  }
  size_t Done() const { return static_cast<size_t>(p_ - start_); }

 private:
  const uint8_t* p_;
  const uint8_t* start_;
};

// Mirror of TReader for output: the buffer must already have room for the whole record, because
// nothing here grows or limits it.
class TWriter {
 public:
  explicit TWriter(void* p) : p_(static_cast<uint8_t*>(p)), start_(p_) {}
  template <typename T>
  void Put(T v) {
    StoreLE<T>(p_, v);
    p_ += sizeof(T);
  }
  void Bytes(const void* src, size_t n) {
    std::memcpy(p_, src, n);
    p_ += n;
  }
  size_t Done() const { return static_cast<size_t>(p_ - start_); }

 private:
  uint8_t* p_;
  uint8_t* start_;
};

// Compares the bytes actually moved with the packed size. That catches a field left out or given a
// wrong width, but not two fields of equal size in the wrong order. The encoders call it last, so
// the buffer is already written when it throws.
void Check(size_t done, size_t size) {
  if (done != size) throw EQor("record layout mismatch");
}

// Takes the reader by reference so that the caller's cursor moves on by the 40 bytes read. The
// loop relies on TLimitInfoField counting 0 to 9 in stored order.
TLimitInfo ReadLimit(TReader& r) {
  TLimitInfo l{};
  for (int f = 0; f < 10; ++f) SetLimitField(l, static_cast<TLimitInfoField>(f), r.Get<int32_t>());
  return l;
}

void WriteLimit(TWriter& w, const TLimitInfo& l) {
  for (int f = 0; f < 10; ++f) w.Put<int32_t>(LimitField(l, static_cast<TLimitInfoField>(f)));
}

}  // namespace

// The widths add up to the record: 16+16+2+2+2+8+2+32+48 = 128. Text fields are copied raw at full
// width and need not end in a NUL, so read them with GetAnsiField.
TUnitInfo DecodeUnitInfo(const void* p) {
  TReader r(p);
  TUnitInfo v{};
  r.Bytes(v.ProductName, 16);
  r.Bytes(v.UnitName, 16);
  v.UnitType = r.Get<uint16_t>();
  v.ChanNum = r.Get<uint16_t>();
  v.RecInterval = r.Get<uint16_t>();
  r.Bytes(v.FileType, 8);
  v.Version = r.Get<uint16_t>();
  r.Bytes(v.uhdUnitName, 32);
  r.Bytes(v.reserved, 48);
  Check(r.Done(), sizeof(TUnitInfo));
  return v;
}

// Reserved bytes are written back as well, so decoding and encoding a record again keeps content
// this code does not interpret.
void EncodeUnitInfo(const TUnitInfo& v, void* p) {
  TWriter w(p);
  w.Bytes(v.ProductName, 16);
  w.Bytes(v.UnitName, 16);
  w.Put<uint16_t>(v.UnitType);
  w.Put<uint16_t>(v.ChanNum);
  w.Put<uint16_t>(v.RecInterval);
  w.Bytes(v.FileType, 8);
  w.Put<uint16_t>(v.Version);
  w.Bytes(v.uhdUnitName, 32);
  w.Bytes(v.reserved, 48);
  Check(w.Done(), sizeof(TUnitInfo));
}

TRecInfo DecodeRecInfo(const void* p) {
  TReader r(p);
  TRecInfo v{};
  // A time mark consists of single bytes, so it can be copied whole without regard to byte order;
  // the count after it cannot.
  r.Bytes(&v.StartTime, 6);
  r.Bytes(&v.EndTime, 6);
  v.RecCount = r.Get<uint32_t>();
  r.Bytes(v.reserved, 112);
  Check(r.Done(), sizeof(TRecInfo));
  return v;
}

void EncodeRecInfo(const TRecInfo& v, void* p) {
  TWriter w(p);
  w.Bytes(&v.StartTime, 6);
  w.Bytes(&v.EndTime, 6);
  w.Put<uint32_t>(v.RecCount);
  w.Bytes(v.reserved, 112);
  Check(w.Done(), sizeof(TRecInfo));
}

TRecInfoU DecodeRecInfoU(const void* p) {
  TReader r(p);
  TRecInfoU v{};
  r.Bytes(&v.StartTime, 8);
  r.Bytes(&v.EndTime, 8);
  v.RecCount = r.Get<uint64_t>();
  v.RecStatus = r.Get<uint32_t>();
  v.RecInterval = r.Get<uint32_t>();
  r.Bytes(v.reserved, 96);
  Check(r.Done(), sizeof(TRecInfoU));
  return v;
}

void EncodeRecInfoU(const TRecInfoU& v, void* p) {
  TWriter w(p);
  w.Bytes(&v.StartTime, 8);
  w.Bytes(&v.EndTime, 8);
  w.Put<uint64_t>(v.RecCount);
  w.Put<uint32_t>(v.RecStatus);
  w.Put<uint32_t>(v.RecInterval);
  w.Bytes(v.reserved, 96);
  Check(w.Done(), sizeof(TRecInfoU));
}

// No Check is needed: ReadLimit moves ten 4-byte values, which is the asserted 40 bytes of
// TLimitInfo.
TLimitInfo DecodeLimitInfo(const void* p) {
  TReader r(p);
  return ReadLimit(r);
}

void EncodeLimitInfo(const TLimitInfo& v, void* p) {
  TWriter w(p);
  WriteLimit(w, v);
}

TChanInfo DecodeChanInfo(const void* p) {
  TReader r(p);
  TChanInfo v{};
  r.Bytes(v.ChanName, 32);
  r.Bytes(v.UnitName, 32);
  v.SType = r.Get<uint16_t>();
  v.Point = r.Get<uint16_t>();
  v.Limit = ReadLimit(r);
  // These twelve members are one byte each and adjacent (offsets 108 to 119), so one copy fills
  // them on any host. Inserting a wider member among them would break both this copy and the one
  // in EncodeChanInfo.
  r.Bytes(reinterpret_cast<uint8_t*>(&v) + offsetof(TChanInfo, Low_point),
          12);  // ten decimal-point counts, SumFun, LineX
  v.LineColor = r.Get<uint32_t>();
  v.Display = r.Get<uint8_t>();
  r.Bytes(v.Reserved, 34);
  v.Axis = r.Get<uint8_t>();
  Check(r.Done(), sizeof(TChanInfo));
  return v;
}

void EncodeChanInfo(const TChanInfo& v, void* p) {
  TWriter w(p);
  w.Bytes(v.ChanName, 32);
  w.Bytes(v.UnitName, 32);
  w.Put<uint16_t>(v.SType);
  w.Put<uint16_t>(v.Point);
  WriteLimit(w, v.Limit);
  w.Bytes(reinterpret_cast<const uint8_t*>(&v) + offsetof(TChanInfo, Low_point), 12);
  w.Put<uint32_t>(v.LineColor);
  w.Put<uint8_t>(v.Display);
  w.Bytes(v.Reserved, 34);
  w.Put<uint8_t>(v.Axis);
  Check(w.Done(), sizeof(TChanInfo));
}

TChanInfoU DecodeChanInfoU(const void* p) {
  TReader r(p);
  TChanInfoU v{};
  r.Bytes(v.ChanCode, 8);
  r.Bytes(v.ChanName, 36);
  r.Bytes(v.UnitName, 16);
  // Four single-byte neighbours at offsets 60 to 63, directly before Limit at 64, so no byte order
  // is involved.
  r.Bytes(reinterpret_cast<uint8_t*>(&v) + offsetof(TChanInfoU, reserved1), 4);  // reserved1, SType, Point, Display
  v.Limit = ReadLimit(r);
  r.Bytes(v.reserved2, 4);
  r.Bytes(v.AlmType, 4);
  // Unlike the 32-bit LineColor of TChanInfo, this colour is three separate bytes and must not go
  // through Get.
  r.Bytes(v.LineColor, 3);
  v.LineX = r.Get<uint8_t>();
  r.Bytes(v.Reserved, 43);
  v.Axis = r.Get<uint8_t>();
  Check(r.Done(), sizeof(TChanInfoU));
  return v;
}

void EncodeChanInfoU(const TChanInfoU& v, void* p) {
  TWriter w(p);
  w.Bytes(v.ChanCode, 8);
  w.Bytes(v.ChanName, 36);
  w.Bytes(v.UnitName, 16);
  w.Bytes(reinterpret_cast<const uint8_t*>(&v) + offsetof(TChanInfoU, reserved1), 4);
  WriteLimit(w, v.Limit);
  w.Bytes(v.reserved2, 4);
  w.Bytes(v.AlmType, 4);
  w.Bytes(v.LineColor, 3);
  w.Put<uint8_t>(v.LineX);
  w.Bytes(v.Reserved, 43);
  w.Put<uint8_t>(v.Axis);
  Check(w.Done(), sizeof(TChanInfoU));
}

// All 60 entries are read whatever SumNum says, since the record has a fixed size: 6+2+60*8+24 =
// 512. SumNum is passed on as stored, not compared with 60.
TSumData DecodeSumData(const void* p) {
  TReader r(p);
  TSumData v{};
  r.Bytes(&v.SumTime, 6);
  v.SumNum = r.Get<uint16_t>();
  for (auto& a : v.Accums) {
    a.Flow = r.Get<float>();
    a.Therm = r.Get<float>();
  }
  r.Bytes(v.Reserved, 24);
  Check(r.Done(), sizeof(TSumData));
  return v;
}

void EncodeSumData(const TSumData& v, void* p) {
  TWriter w(p);
  w.Bytes(&v.SumTime, 6);
  w.Put<uint16_t>(v.SumNum);
  for (const auto& a : v.Accums) {
    w.Put<float>(a.Flow);
    w.Put<float>(a.Therm);
  }
  w.Bytes(v.Reserved, 24);
  Check(w.Done(), sizeof(TSumData));
}

TChPointU DecodeChPoint(const void* p) {
  TChPointU v{};
  v.Value = LoadLE<double>(p);
  // The status follows the 8-byte double directly, without padding, which makes a stored point 10
  // bytes long.
  v.status = LoadLE<uint16_t>(static_cast<const uint8_t*>(p) + 8);
  return v;
}

void EncodeChPoint(const TChPointU& v, void* p) {
  StoreLE<double>(p, v.Value);
  StoreLE<uint16_t>(static_cast<uint8_t*>(p) + 8, v.status);
}

// The ten fields follow each other in the order of TLimitInfoField. Packed records
// may sit at any address, so fields are copied, never referenced.
int32_t LimitField(const TLimitInfo& l, TLimitInfoField f) {
  // Only the upper bound needs a test, because the enum's underlying type is unsigned.
  if (static_cast<int>(f) > lifAlmDBandHH)
    throw ERangeError(Format("Limit field %d out of range", static_cast<int>(f)));
  int32_t v;
  // Fields are 4 bytes each, so the enum value gives the offset: lifAlmHH is 5 and lies at byte
  // 20.
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&l) + 4 * static_cast<size_t>(f), sizeof(v));
  return v;
}

void SetLimitField(TLimitInfo& l, TLimitInfoField f, int32_t v) {
  if (static_cast<int>(f) > lifAlmDBandHH)
    throw ERangeError(Format("Limit field %d out of range", static_cast<int>(f)));
  std::memcpy(reinterpret_cast<uint8_t*>(&l) + 4 * static_cast<size_t>(f), &v, sizeof(v));
}

// ---- time marks --------------------------------------------------------------------------

TRecTimeMark EncodeTimeMark(TDateTime dt) {
  // Only the last two digits of the year are kept, and decoding adds 2000, so years 2000 to 2099
  // survive a round trip while 1999 would come back as 2099. Milliseconds are dropped.
  const TDateTimeParts p = DecodeDateTime(dt);
  return TRecTimeMark{static_cast<uint8_t>(p.year % 100), static_cast<uint8_t>(p.month),
                      static_cast<uint8_t>(p.day),        static_cast<uint8_t>(p.hour),
                      static_cast<uint8_t>(p.minute),     static_cast<uint8_t>(p.second)};
}

// The year byte is not capped at 99 here: 100 is passed on as 2100. Whether the date exists is
// left to TryEncodeDateTime.
bool TryDecodeTimeMark(const TRecTimeMark& m, TDateTime& out) {
  return TryEncodeDateTime(2000 + m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second, 0, out);
}

TDateTime DecodeTimeMark(const TRecTimeMark& m) {
  TDateTime dt = 0;
  if (!TryDecodeTimeMark(m, dt)) throw EQor("Invalid time mark " + TimeMarkToStr(m));
  return dt;
}

// Going through TDateTime carries over minutes, days, months and leap years, and a negative count
// steps back. The factor 1000.0 makes the product a double, so a large count cannot overflow int.
// An invalid mark raises EQor.
TRecTimeMark IncTimeMark(const TRecTimeMark& m, int seconds) {
  return EncodeTimeMark(DecodeTimeMark(m) + seconds * 1000.0 / kMsPerDay);
}

// Prints the bytes as they are, without validating them, so that DecodeTimeMark can use it to show
// the mark it rejects.
std::string TimeMarkToStr(const TRecTimeMark& m) {
  return Format("%.2d-%.2d-%.2d %.2d:%.2d:%.2d", m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second);
}

// Milliseconds do not fit one byte and are split high byte first: 999 becomes 3 and 231, as 3*256
// + 231 = 999.
TRecTimeMarkU EncodeTimeMarkU(TDateTime dt) {
  const TDateTimeParts p = DecodeDateTime(dt);
  return TRecTimeMarkU{static_cast<uint8_t>(p.year % 100), static_cast<uint8_t>(p.month),
                       static_cast<uint8_t>(p.day),        static_cast<uint8_t>(p.hour),
                       static_cast<uint8_t>(p.minute),     static_cast<uint8_t>(p.second),
                       static_cast<uint8_t>(p.msec / 256), static_cast<uint8_t>(p.msec % 256)};
}

bool TryDecodeTimeMarkU(const TRecTimeMarkU& m, TDateTime& out) {
  return TryEncodeDateTime(2000 + m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second, m.MsHi * 256 + m.MsLo, out);
}

TDateTime DecodeTimeMarkU(const TRecTimeMarkU& m) {
  TDateTime dt = 0;
  if (!TryDecodeTimeMarkU(m, dt))
    throw EQor("Invalid time mark " + TimeMarkToStr(TimeMarkOfU(m)) + Format(".%d", m.MsHi * 256 + m.MsLo));
  return dt;
}

TRecTimeMarkU IncTimeMarkU(const TRecTimeMarkU& m, int seconds) {
  return EncodeTimeMarkU(DecodeTimeMarkU(m) + seconds * 1000.0 / kMsPerDay);
}

TRecTimeMark TimeMarkOfU(const TRecTimeMarkU& m) {
  return TRecTimeMark{m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second};
}

TRecTimeMarkU TimeMarkUOf(const TRecTimeMark& m) {
  return TRecTimeMarkU{m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second, 0, 0};
}

namespace {
const TDateTime kYear2000 = EncodeDateTime(2000, 1, 1);
constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as TDateTime

// Seconds west of UTC of the zone's standard time (positive west, as the Windows bias).
long StandardBiasSeconds() {
  // tzset loads the zone rules that fill the global `timezone`; reading it without this call could
  // give a value not yet set. For a zone at UTC+8 the result is -28800.
  tzset();
  return timezone;
}
}  // namespace

std::array<uint8_t, 4> EncodeSecs2000(TDateTime dt) {
  // A time of day is rarely an exact fraction in binary, so the product can fall just short of a
  // whole second; rounding keeps truncation from losing it. One day and one second after the epoch
  // gives 86401.
  const double secs = std::nearbyint((dt - kYear2000) * kSecPerDay);
  // Written as a negated test so that NaN, which fails every comparison, is refused too. It must
  // precede the cast, which is undefined for a double outside the int32_t range.
  if (!(secs >= INT32_MIN && secs <= INT32_MAX)) throw ERangeError("Time out of range for seconds since 2000");
  std::array<uint8_t, 4> out{};
  StoreLE<int32_t>(out.data(), static_cast<int32_t>(secs));
  return out;
}

TDateTime DecodeSecs2000(const uint8_t* p) {
  const int32_t secs = LoadLE<int32_t>(p);
  if (secs < 0) throw EQor(Format("Invalid time: %d seconds since 2000", secs));
  return kYear2000 + secs / kSecPerDay;
}

std::array<uint8_t, 8> EncodeUnixMs(TDateTime localDt) {
  // Adding the seconds west of UTC turns local time into UTC. At UTC+8, 08:00 on 1970-01-01 is
  // 28800000 ms local, plus -28800000 gives 0.
  const double ms = std::nearbyint((localDt - kUnixEpoch) * kMsPerDay) + StandardBiasSeconds() * 1000.0;
  // The upper bound lies just under 2^63, so an encoded value never looks negative to
  // DecodeUnixMs.
  if (!(ms >= 0 && ms < 9.2e18)) throw ERangeError("Time out of range for milliseconds since 1970");
  std::array<uint8_t, 8> out{};
  StoreLE<uint64_t>(out.data(), static_cast<uint64_t>(ms));
  return out;
}

TDateTime DecodeUnixMs(const uint8_t* p) {
  const auto ms = static_cast<int64_t>(LoadLE<uint64_t>(p));
  if (ms < 0) throw EQor("Invalid time: negative milliseconds since 1970");
  const double local = static_cast<double>(ms) - StandardBiasSeconds() * 1000.0;
  return kUnixEpoch + local / kMsPerDay;
}

std::string FormatRecTime(TDateTime dt) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", dt); }

namespace {
// Indexed by the number of decimals, so it must reach kPutFixedMaxDecimals; raising that constant
// requires more entries here.
constexpr double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
}  // namespace

// No NUL is written; the text ends at the returned pointer. On null the content of the buffer is
// not to be used.
char* PutFixed(char* p, double value, int d) {
  // The exact decimal value of `value` rounded to d places (half to even on a
  // true tie) is what "%.<d>f" prints. value * 10^d is one rounding away from the
  // exact product (10^d is exact up to 10^22), so when the product lies well inside
  // an integer's reach and not on a half, its nearest integer is the answer and
  // its digits are written directly. Everything else goes to std::to_chars.
  if (d >= 0 && d <= kPutFixedMaxDecimals) {
    const double q = std::fabs(value) * kPow10[d];
    // The bound is below 2^52 (about 4.5e15), where doubles can still hold halves. NaN and
    // infinity fail the comparison and so reach std::to_chars.
    if (q < 4.0e15) {
      const double r = std::nearbyint(q);
      // Rounding is monotonic and every half below 2^52 is a double, so a product
      // that is not exactly on a half lies on the same side of it as the exact
      // product, and r is the exact product's nearest integer. (q - r is exact.)
      if (std::fabs(q - r) != 0.5) {
        auto n = static_cast<unsigned long long>(r);
        // Room is ample: n has at most 16 digits, and zero padding reaches at most d + 1 = 18.
        char digits[24];
        int len = 0;
        // Digits are collected lowest first and written out backwards. For 0.07 with d = 2, n is
        // 7; padding makes the array 7, 0, 0, which prints as "0.07".
        do {
          digits[len++] = static_cast<char>('0' + n % 10);
          n /= 10;
        } while (n != 0);
        while (len <= d) digits[len++] = '0';  // at least one digit before the point
        // signbit rather than value < 0 keeps the sign of negative zero, and -0.001 with two
        // decimals gives "-0.00", as printf does.
        if (std::signbit(value)) *p++ = '-';
        for (int i = len - 1; i >= d; --i) *p++ = digits[i];
        if (d > 0) {
          *p++ = '.';
          for (int i = d - 1; i >= 0; --i) *p++ = digits[i];
        }
        return p;
      }
    }
  }
  const auto res = std::to_chars(p, p + kPutFixedRoom, value, std::chars_format::fixed, d < 0 ? 0 : d);
  return res.ec == std::errc() ? res.ptr : nullptr;
}

void AppendFixed(std::string& out, double value, int d) {
  if (d < 0) d = 0;
  char buf[kPutFixedRoom];
  // Wrapping the pointer in a to_chars_result lets one variable serve both attempts; a null
  // pointer means the stack buffer was too small.
  auto res = std::to_chars_result{PutFixed(buf, value, d), std::errc()};
  if (res.ptr) {
    out.append(buf, res.ptr);
    return;
  }
  // Long texts (large values, or as many decimals as a damaged header asks for) are
  // written in place: the largest double has 309 integer digits, so sign, digits,
  // point and d decimals always fit. to_chars gives printf's "%.*f" text at a
  // fraction of printf's cost for such numbers.
  const size_t at = out.size();
  // 311 is the 309 integer digits plus one place each for the sign and the point.
  out.resize(at + 311 + static_cast<size_t>(d));
  res = std::to_chars(out.data() + at, out.data() + out.size(), value, std::chars_format::fixed, d);
  // Cuts the string back to the text really written, or to its former length on failure, so
  // earlier content of `out` is kept either way.
  out.resize(res.ec == std::errc() ? static_cast<size_t>(res.ptr - out.data()) : at);
}

std::string FormatFixed(double value, int d) {
  std::string s;
  AppendFixed(s, value, d);
  return s;
}

// Arguments are taken by value, so packed fields can be passed directly, which std::clamp's
// references would not allow. NaN fails both comparisons and is returned unchanged.
double ClampValue(double a, double lo, double hi) { return a > hi ? hi : (a < lo ? lo : a); }

// ---- ANSI text fields --------------------------------------------------------------------

namespace {

// Also serves as the "not open" mark of TAnsiConverter's two descriptors.
const iconv_t kNoConv = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's error value

// The two converters of the current code page, opened once and shared under a lock
// (an iconv descriptor keeps state and may not be used by two threads at once).
class TAnsiConverter {
 public:
  ~TAnsiConverter() { Close(); }

  // Opens the converters first, so the answer is the code page really in use, which may be a
  // fallback rather than the configured name.
  std::string CodePage() {
    std::lock_guard<std::mutex> lock(mutex_);
    EnsureOpen();
    return codePage_;
  }

  void SetCodePage(const std::string& cp) {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    Open(cp);
  }

  // Converts the full width, NUL padding included; GetAnsiField trims that afterwards.
  std::string ToUtf8(const char* field, size_t width) {
    std::lock_guard<std::mutex> lock(mutex_);
    EnsureOpen();
    return Convert(toUtf8_, field, width, true);
  }

  std::string FromUtf8(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    EnsureOpen();
    return Convert(fromUtf8_, text.data(), text.size(), false);
  }

 private:
  // The private functions that touch the descriptors expect mutex_ to be held, which the public
  // methods see to. Since std::mutex is not recursive, the settings and log calls made under it
  // must not convert text through this class. Testing one descriptor is enough, because Open and
  // Close leave both open or both closed.
  void EnsureOpen() {
    if (toUtf8_ == kNoConv) Open(AppIni().ReadString("ExeSet", "CodePage", "GBK"));
  }

  void Open(const std::string& cp) {
    // An unknown code page falls back to GBK, then to Latin-1 (always present), so
    // text fields never fail to convert.
    for (const std::string& name : {cp, std::string("GBK"), std::string("ISO-8859-1")}) {
      toUtf8_ = iconv_open("UTF-8", name.c_str());
      fromUtf8_ = iconv_open(name.c_str(), "UTF-8");
      if (toUtf8_ != kNoConv && fromUtf8_ != kNoConv) {
        if (name != cp) AppLog(26701, "CodePage", "Unknown code page " + cp + ", using " + name, lkError);
        codePage_ = name;
        return;
      }
      // One direction may have opened while the other failed; it is released before the next name
      // overwrites the descriptors. If every name fails, both stay closed and the next use tries
      // again.
      Close();
    }
    throw EQor("No text converter available");
  }

  void Close() {
    if (toUtf8_ != kNoConv) iconv_close(toUtf8_);
    if (fromUtf8_ != kNoConv) iconv_close(fromUtf8_);
    toUtf8_ = fromUtf8_ = kNoConv;
  }

  // Converts everything; a byte sequence the code page cannot take becomes U+FFFD
  // (to UTF-8) or '?' (to the code page), and the conversion goes on after it.
  static std::string Convert(iconv_t cd, const char* src, size_t len, bool toUtf8) {
    std::string out;
    // Only a first guess at the output size; the E2BIG branch doubles it when needed.
    out.resize(len * 4 + 16);
    char* in = const_cast<char*>(src);
    size_t inLeft = len;
    char* dst = out.data();
    size_t outLeft = out.size();
    // A call without buffers returns the descriptor to its initial state, so nothing left over
    // from the previous text affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      // iconv advances both pointers and both counts even when it fails, so after a repair the
      // loop resumes exactly where it stopped.
      if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        // resize may move the buffer, so the write position is saved as an offset and the pointer
        // rebuilt from it.
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        outLeft = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: replace the offending sequence and go on.
      const char* repl = toUtf8 ? "\xEF\xBF\xBD" : "?";
      const size_t replLen = std::strlen(repl);
      if (outLeft < replLen) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2 + replLen);
        dst = out.data() + used;
        outLeft = out.size() - used;
      }
      std::memcpy(dst, repl, replLen);
      dst += replLen;
      outLeft -= replLen;
      // Towards UTF-8 only one byte is skipped, so a valid character right after a bad byte is not
      // swallowed. From UTF-8 the lead byte gives the length of the whole character, so one that
      // the code page lacks yields a single '?': lead 0xF0 skips four bytes.
      size_t skip = 1;
      if (!toUtf8) {
        const auto c = static_cast<unsigned char>(*in);
        skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A character cut off at the end of the text has fewer bytes than its lead byte announces;
        // without this limit inLeft would wrap around.
        if (skip > inLeft) skip = inLeft;
      }
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
  }

  std::mutex mutex_;
  std::string codePage_;
  iconv_t toUtf8_ = kNoConv;
  iconv_t fromUtf8_ = kNoConv;
};

// A local static is built on first call, and the language makes that initialisation thread-safe.
TAnsiConverter& AnsiConverter() {
  static TAnsiConverter conv;
  return conv;
}

}  // namespace

std::string AnsiCodePage() { return AnsiConverter().CodePage(); }

void SetAnsiCodePage(const std::string& codePage) { AnsiConverter().SetCodePage(codePage); }

// Unlike EnsureOpen, this reads the setting even when converters are already open, and replaces
// them.
void ReloadAnsiCodePage() { AnsiConverter().SetCodePage(AppIni().ReadString("ExeSet", "CodePage", "GBK")); }

std::string GetAnsiField(const char* field, size_t width) {
  // Pure ASCII needs no converter (the common case of names and units).
  bool ascii = true;
  for (size_t i = 0; i < width && ascii; ++i) ascii = static_cast<unsigned char>(field[i]) < 0x80;
  std::string s = ascii ? std::string(field, width) : AnsiConverter().ToUtf8(field, width);
  // Trimming works on the ends only, so a NUL in the middle does not end the text. The casts to
  // unsigned keep bytes from 0x80 up, which may be negative as char, from counting as <= 32.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

void SetAnsiField(std::string_view text, char* field, size_t width) {
  // The field is cleared before the text is read, so `text` must not point into `field`.
  std::memset(field, 0, width);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  const std::string bytes = ascii ? std::string(text) : AnsiConverter().FromUtf8(text);
  // A text that fills the whole width leaves no terminating NUL, so the field must be read by its
  // width.
  std::memcpy(field, bytes.data(), std::min(bytes.size(), width));
}

}  // namespace qor

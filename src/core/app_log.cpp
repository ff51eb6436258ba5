#include "core/app_log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "core/paths.h"
#include "core/text.h"

namespace qor {

namespace {

std::mutex g_globalsMutex;
std::unique_ptr<TIniFile> g_ini;
std::unique_ptr<TAsyncLogFile> g_log;
std::mutex g_hookMutex;
std::shared_ptr<TAppLogHook> g_hook;

int64_t CounterNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Values from outside (a node name or attribute of the tree file, a reply, an
// error quoting them) can be megabytes long: an entry keeps at most this many
// bytes of its identifier and of its message, cut at a character boundary, and
// says how much was left out.
constexpr size_t kMaxLogIdent = 256;
constexpr size_t kMaxLogMsg = 4096;

std::string_view CapLogText(std::string_view text, size_t limit, std::string& storage) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  storage.assign(text.substr(0, cut));
  storage += Format("... (%zu bytes more)", text.size() - cut);
  return storage;
}

}  // namespace

ELogFolder::ELogFolder(std::string aDataPath, std::string aReason)
    : EQor("Cannot create the log in " + aDataPath + ": " + aReason),
      FDataPath(std::move(aDataPath)),
      FReason(std::move(aReason)) {}

TAsyncLogFile::TAsyncLogFile()
    : TAsyncTextFile(
          [] {
            // Steps 1 to 5: UTC time, settings file, data folder, log folder, file name.
            const time_t now = ::time(nullptr);
            tm utc{};
            gmtime_r(&now, &utc);
            AppIni();
            const std::string dataPath = GetDataPath();
            std::string name = LogFileName(dataPath, ProgramName(), utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                           utc.tm_hour, utc.tm_min);
            std::error_code ec;
            std::filesystem::create_directories(ExtractFileDir(name), ec);
            if (ec) throw ELogFolder(dataPath, ec.message());
            // Tried for writing here, so that a folder that may only be read is told as
            // such (the file object would open it for reading and fail at its first line).
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) throw ELogFolder(dataPath, std::strerror(errno));
            ::close(fd);
            return name;
          }(),
          1024) {
  int level = AppIni().ReadInteger("ExeSet", "LogLevel", lkInfo);
  if (level < lkExcept) level = lkExcept;
  if (level > lkLife) level = lkLife;
  FLogLevel = static_cast<TLogKind>(level);
  // An older file of the same minute is overwritten from here on, not truncated.
  static const unsigned char bom[2] = {0xFF, 0xFE};
  Write(0, 2, bom);
  SetOffset(2);
}

std::string TAsyncLogFile::LogFileName(const std::string& dataPath, const std::string& programName, int year, int month,
                                       int day, int hour, int minute) {
  const std::string folder = IncludeTrailingPathDelimiter(dataPath) + Format("Log/%d%.2d", year, month);
  return folder + "/" + programName + Format("%.2d%.2d%.2d.log", day, hour, minute);
}

std::string TAsyncLogFile::FormatLine(int year, int month, int day, int hour, int minute, int second, int msec,
                                      long threadId, int id, std::string_view ident, std::string_view msg) {
  const std::string when = Format("%d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d", year, month, day, hour, minute, second, msec);
  return Format("%s %.5ld %.4X %.*s %.*s", when.c_str(), threadId, static_cast<unsigned>(id),
                static_cast<int>(ident.size()), ident.data(), static_cast<int>(msg.size()), msg.data());
}

void TAsyncLogFile::Log(int id, std::string_view ident, std::string_view msg, TLogKind kind) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (kind > FLogLevel) return;
  std::string identBuf, msgBuf;
  ident = CapLogText(ident, kMaxLogIdent, identBuf);
  msg = CapLogText(msg, kMaxLogMsg, msgBuf);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  // A line that cannot be written (a full disk) is lost, and nothing else: every
  // thread logs, from error handlers too, and none may fail for its log.
  try {
    WriteLn(FormatLine(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(ts.tv_nsec / 1000000), CurrentThreadId(), id, ident, msg));
  } catch (const std::exception&) {
  }
}

void TAsyncLogFile::StartTick(int64_t& tick0) { tick0 = CounterNow(); }

void TAsyncLogFile::StopTick(int64_t tick0, std::string_view info, double limitMs) {
  const double ms = static_cast<double>(CounterNow() - tick0) * 1000.0 / static_cast<double>(FFreq);
  if (ms < limitMs) return;
  Log(0, "MsTick", Format("exec(%.*s) elapsed:%.2fms", static_cast<int>(info.size()), info.data(), ms), lkInfo);
}

void TAsyncLogFile::AppException(std::string_view senderClass, const std::exception& e) {
  Log(0x9999, senderClass, std::string("捕获到异常：") + e.what(), lkError);
}

void CreateAppLog() {
  auto log = std::make_unique<TAsyncLogFile>();
  std::lock_guard lock(g_globalsMutex);
  g_log = std::move(log);
}

void FreeAppLog() {
  std::lock_guard lock(g_globalsMutex);
  g_log.reset();
}

TAsyncLogFile* AppLogFile() {
  std::lock_guard lock(g_globalsMutex);
  return g_log.get();
}

TIniFile& AppIni() {
  std::lock_guard lock(g_globalsMutex);
  if (!g_ini) g_ini = std::make_unique<TIniFile>(ProgramIniPath());
  return *g_ini;
}

void ResetAppIni(const std::string& fileName) {
  std::lock_guard lock(g_globalsMutex);
  g_ini = std::make_unique<TIniFile>(fileName);
}

void AppLog(int id, std::string_view ident, std::string_view msg, TLogKind kind) {
  // The file's entry is capped by Log, the hook's here.
  if (TAsyncLogFile* log = AppLogFile()) log->Log(id, ident, msg, kind);
  std::string identBuf, msgBuf;
  ident = CapLogText(ident, kMaxLogIdent, identBuf);
  msg = CapLogText(msg, kMaxLogMsg, msgBuf);
  std::shared_ptr<TAppLogHook> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook && *hook) (*hook)(id, std::string(ident), std::string(msg), kind);
}

void SetOnAppLog(TAppLogHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = hook ? std::make_shared<TAppLogHook>(std::move(hook)) : nullptr;
}

void StartTick(int64_t& tick0) { tick0 = CounterNow(); }

void StopTick(int64_t tick0, std::string_view info, double limitMs) {
  if (TAsyncLogFile* log = AppLogFile()) log->StopTick(tick0, info, limitMs);
}

double ElapsedMs(int64_t tick0) { return static_cast<double>(CounterNow() - tick0) / 1e6; }

uint64_t GetTickCount64() { return static_cast<uint64_t>(CounterNow() / 1000000); }
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void AppException(std::string_view senderClass, const std::exception& e) {
  if (TAsyncLogFile* log = AppLogFile()) log->AppException(senderClass, e);
}

std::string GetDataPath() { return AppIni().ReadString("ExeSet", "DataPath", ProgramDir() + "Data/"); }

}  // namespace qor

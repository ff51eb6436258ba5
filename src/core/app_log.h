// The application log, the settings file object and the timing helpers: the
// process-wide base every layer logs and reads its settings through.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/async_file.h"
#include "core/exceptions.h"
#include "core/ini_file.h"

namespace qor {

// Level of a log entry; lower is more severe. An entry is kept when its level is
// not greater than the active level.
enum TLogKind : int {
  lkExcept = 0,
  lkError = 1,
  lkAlarm = 2,
  lkWarn = 3,
  lkUser = 4,
  lkInfo = 5,
  lkDebug = 6,
  lkLife = 7,
};

class TAsyncLogFile : public TAsyncTextFile {
 public:
  // Creates the log folder and file below the data folder (UTC year/month folder,
  // file named after the program, day, hour and minute), reads LogLevel and writes
  // the byte-order mark. Raises EQor when the file cannot be created.
  TAsyncLogFile();

  void Log(int id, std::string_view ident, std::string_view msg, TLogKind kind);
  TLogKind LogLevel() const { return FLogLevel; }

  static void StartTick(int64_t& tick0);
  // Logs "exec(<info>) elapsed:<ms>ms" when at least `limitMs` passed since tick0.
  void StopTick(int64_t tick0, std::string_view info, double limitMs);
  // Logs an exception that reached the event loop; the program goes on.
  void AppException(std::string_view senderClass, const std::exception& e);

  // The log file name for a program name, data folder and UTC time (exposed for tests).
  static std::string LogFileName(const std::string& dataPath, const std::string& programName, int year, int month,
                                 int day, int hour, int minute);
  // One log line without its CR LF (exposed for tests).
  static std::string FormatLine(int year, int month, int day, int hour, int minute, int second, int msec, long threadId,
                                int id, std::string_view ident, std::string_view msg);

 private:
  TLogKind FLogLevel = lkInfo;
  int64_t FFreq = 1000000000;
};

// The log cannot be made below the data folder (a share gone read-only, a
// write-protected stick, a path that does not lead to a folder): the data folder as
// set and the system's reason.
class ELogFolder : public EQor {
 public:
  ELogFolder(std::string aDataPath, std::string aReason);
  const std::string& DataPath() const { return FDataPath; }
  const std::string& Reason() const { return FReason; }

 private:
  std::string FDataPath, FReason;
};

using TAppLogHook = std::function<void(int id, const std::string& ident, const std::string& msg, TLogKind kind)>;

// Creates AppIni and AppLogFile in the order the log needs them; FreeAppLog closes
// both. Without CreateAppLog, AppLog only reaches the hook (tools and tests). Raises
// ELogFolder when the log's folder or file cannot be made.
void CreateAppLog();
void FreeAppLog();
TAsyncLogFile* AppLogFile();

// The settings file of the program folder, created on first use.
TIniFile& AppIni();
// Points AppIni at another file (tests, tools with their own settings).
void ResetAppIni(const std::string& fileName);

// Writes the entry to the log file (when its level passes) and hands it to
// OnAppLog (always). Safe from any thread.
void AppLog(int id, std::string_view ident, std::string_view msg, TLogKind kind);
void SetOnAppLog(TAppLogHook hook);

void StartTick(int64_t& tick0);
void StopTick(int64_t tick0, std::string_view info, double limitMs);
double ElapsedMs(int64_t tick0);
// Milliseconds of a monotonic clock, for deadlines and timeouts.
uint64_t GetTickCount64();
uint32_t GetTickCount();

void AppException(std::string_view senderClass, const std::exception& e);

// DataPath of "ExeSet", default program folder + "Data/".
std::string GetDataPath();

}  // namespace qor

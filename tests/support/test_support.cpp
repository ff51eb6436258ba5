/*
 * Gives tests disposable surroundings and runs the command-line tool in them. TempDir and
 * ScopedTimeZone change the disk or the process environment on construction and undo it on
 * destruction. RunCli finds the tool through BuildDir, has the shell send its stderr to a file and
 * takes that back with ReadFileBytes. The environment is shared by the whole process, so a time
 * zone set here affects all its threads.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qor::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs this writable
  // string.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qor-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored; an exception leaving a destructor would end
  // the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  // An unset TZ is remembered apart from an empty one, since tzset reads empty as UTC and unset as
  // the system's default zone.
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_)
    ::setenv("TZ", old_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

std::vector<unsigned char> ReadFileBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string BuildDir() {
  const char* d = std::getenv("QOR_BUILD_DIR");
  return d ? d : "";
}

// Only the first character of a word is raised and later capitals are lowered; a digit also starts
// a word, so "a 2nd-try" gives "A2ndTry".
std::string CaseName(std::string_view description) {
  std::string name;
  bool wordStart = true;
  for (const char c : description) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (!lower && !upper && !digit) {
      wordStart = true;
      continue;
    }
    if (wordStart && lower)
      name += static_cast<char>(c - 'a' + 'A');
    else if (!wordStart && upper)
      name += static_cast<char>(c - 'A' + 'a');
    else
      name += c;
    wordStart = false;
  }
  return name;
}

TCliRun RunCli(const std::string& aArgs, const std::string& aDir, const std::string& aEnv) {
  const std::string errFile = aDir + "/cli-stderr.txt";
  const std::string cmd = "cd '" + aDir + "' && env -u LC_ALL -u LC_MESSAGES -u LANG " + aEnv + " '" + BuildDir() +
                          "/tools/cli/qor-cli' " + aArgs + " 2>'" + errFile + "'";
  TCliRun run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return run;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) run.out.append(buf, n);
  const int rc = ::pclose(p);
  // pclose returns a wait status, not the exit code itself.
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  const auto err = ReadFileBytes(errFile);
  run.err.assign(err.begin(), err.end());
  return run;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace qor::test

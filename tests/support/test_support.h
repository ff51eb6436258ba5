// Helpers shared by the test programs: a temporary folder, a scoped time zone and
// whole-file reads. Kept free of any test framework so GoogleTest and Qt Test
// programs both use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::test {

// A fresh folder below $TMPDIR, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }  // ends with '/'
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Sets TZ for the scope (and calls tzset), restoring the old value afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  std::string old_;
  bool had_ = false;
};

std::vector<unsigned char> ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, const std::string& bytes);

// The build folder (QOR_BUILD_DIR, set by CTest) or "" when unknown.
std::string BuildDir();

// qor-cli of this build, run by the shell in folder aDir with aArgs (shell words,
// quoted by the caller): its exit status (-1 when it did not end normally), its
// standard output and its standard error (kept in aDir/cli-stderr.txt).
struct TCliRun {
  int status = -1;
  std::string out, err;
};
// Runs qor-cli with aArgs (shell words) in aDir. The locale variables of the test's
// own environment are left out (the messages are English unless QOR_LANG or
// aEnv asks otherwise); aEnv adds "NAME=VALUE ..." to its environment.
TCliRun RunCli(const std::string& aArgs, const std::string& aDir, const std::string& aEnv = "");

// The lines of a text such as a command's output, without their line ends.
std::vector<std::string> Lines(const std::string& s);

// The name of a parameterised case from its description, as GoogleTest and CTest
// take it: the words in CamelCase, letters and digits only ("NHD v1 over a pty"
// gives "NhdV1OverAPty").
std::string CaseName(std::string_view description);

}  // namespace qor::test

/*
 * Works out where the program lives and keeps its files, takes path strings apart and builds them,
 * and gets files written whole under hidden temporary names. The folders and the program name sit
 * behind one mutex; SetProgramLocation fills them, and until it runs the getters return the
 * defaults set here. TTempTarget first clears temporaries of ended processes, then picks an unused
 * name; the caller writes to that name and Commit moves it onto the final one, as CopyFileWhole
 * does. SiblingName and the temporary names both rely on FitName to stay within the length limit.
 */
#include "core/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/text.h"

namespace qor {

namespace {
std::mutex g_mutex;
std::string g_exeDir = "./";
std::string g_programDir = "./";
std::string g_iniDir = "./";
std::string g_programName = "qor";

// $VAR, or $HOME/fallback when VAR is unset or not absolute; empty without a home.
std::string XdgDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/" + fallback;
  return {};
}
}  // namespace

void SetProgramLocation(const std::string& exePath, const std::string& home) {
  // Held to the end, so no getter sees half of the new values. The mutex is not recursive: calling
  // ProgramDir or another getter from here would deadlock.
  std::lock_guard lock(g_mutex);
  std::string exe = exePath;
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the text is taken by its length n.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (exe.empty() && n > 0) exe.assign(buf, static_cast<size_t>(n));
  // A name without a slash, as a shell passes for a program found through PATH, says nothing of
  // the folder, so the link's target replaces it.
  if (exe.find('/') == std::string::npos && n > 0) exe.assign(buf, static_cast<size_t>(n));
  g_exeDir = IncludeTrailingPathDelimiter(ExpandFileName(ExtractFileDir(exe).empty() ? "." : ExtractFileDir(exe)));
  std::string name = ExtractFileName(exe);
  const std::string ext = ExtractFileExt(name);
  if (!ext.empty()) name.resize(name.size() - ext.size());
  // "qor.bin" becomes "qor"; a name that is all extension, such as ".x", leaves the default in
  // place.
  if (!name.empty()) g_programName = name;
  g_programDir = home.empty() ? g_exeDir : IncludeTrailingPathDelimiter(ExpandFileName(home));
  g_iniDir = g_programDir;
  // An installed program (PREFIX/bin beside PREFIX/share/qor) cannot write beside
  // itself: its settings live in the user's configuration folder and its data in
  // the user's data folder, as desktop programs keep them.
  if (home.empty() && DirectoryExists(g_exeDir + "../share/qor")) {
    const std::string config = XdgDir("XDG_CONFIG_HOME", ".config");
    const std::string data = XdgDir("XDG_DATA_HOME", ".local/share");
    // Both folders or neither: with one of them unknown, settings and data both stay beside the
    // executable.
    if (!config.empty() && !data.empty()) {
      g_iniDir = IncludeTrailingPathDelimiter(config) + "qor/";
      g_programDir = IncludeTrailingPathDelimiter(data) + "qor/";
    }
  }
}

bool CreateProgramFolders() {
  std::string ini, program;
  {
    // The paths are copied out so that the lock is not held during the disk work.
    std::lock_guard lock(g_mutex);
    ini = g_iniDir;
    program = g_programDir;
  }
  const bool iniMade = ForceDirectories(ini);
  // The call stands before iniMade so that the program folder is tried even when the settings
  // folder failed.
  return ForceDirectories(program) && iniMade;
}

std::string ProgramDir() {
  std::lock_guard lock(g_mutex);
  return g_programDir;
}

std::string ExeDir() {
  std::lock_guard lock(g_mutex);
  return g_exeDir;
}

std::string ProgramName() {
  std::lock_guard lock(g_mutex);
  return g_programName;
}

std::string ProgramIniPath() {
  std::lock_guard lock(g_mutex);
  return g_iniDir + g_programName + ".ini";
}

std::string IncludeTrailingPathDelimiter(const std::string& dir) {
  // An empty dir gives "/", the root, while InDir takes an empty folder as the current one.
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string ExtractFileName(const std::string& path) {
  const size_t p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives an empty string.
std::string ExtractFileDir(const std::string& path) {
  const size_t p = path.rfind('/');
  if (p == std::string::npos) return {};
  return p == 0 ? "/" : path.substr(0, p);
}

std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  // Searched in the file name alone, so the dot in "a.d/file" does not count; "x.tar.gz" gives
  // ".gz" and ".profile" is all extension.
  const size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::string old = ExtractFileExt(path);
  return path.substr(0, path.size() - old.size()) + ext;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Anything but a folder counts, pipes and devices too; PathKind tells those apart. A dangling
  // link counts as missing.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

TPathKind PathKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pkMissing;
  if (S_ISREG(st.st_mode)) return pkFile;
  if (S_ISDIR(st.st_mode)) return pkFolder;
  return pkOther;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& dir) {
  const std::string d = ExcludeTrailingPathDelimiter(dir);
  // An empty name is a failure, not the current folder.
  if (d.empty() || DirectoryExists(d)) return !d.empty();
  const std::string parent = ExtractFileDir(d);
  // Parents are made from the top down; the recursion ends at an existing folder, or at a relative
  // name without a parent.
  if (!parent.empty() && parent != d && !DirectoryExists(parent) && !ForceDirectories(parent)) return false;
  // EEXIST with a folder in place means another process made it in between, which is as good.
  return ::mkdir(d.c_str(), 0755) == 0 || (errno == EEXIST && DirectoryExists(d));
}

std::string ExpandFileName(const std::string& path) {
  char buf[PATH_MAX];
  // realpath resolves only what exists; a missing path is just joined to the current folder, with
  // any ".." left in it.
  if (::realpath(path.c_str(), buf)) return buf;
  if (!path.empty() && path[0] == '/') return path;
  if (::getcwd(buf, sizeof buf)) return IncludeTrailingPathDelimiter(buf) + path;
  return path;
}

void ListFiles(const std::string& dir, const std::string& mask, std::vector<std::string>* list) {
  if (!list) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Without FNM_PERIOD a leading dot is matched like any other character, which is what lets
    // hidden files in.
    if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    const std::string full = IncludeTrailingPathDelimiter(dir) + name;
    if (DirectoryExists(full)) continue;
    found.push_back(full);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());  // readdir order is arbitrary; callers get a stable list
  list->insert(list->end(), found.begin(), found.end());
}

namespace {

// `base` when `extra` more bytes still make a file name (255 bytes at most); else
// its start (cut at a character) and "~" with 16 hex digits of a hash of all of it.
std::string FitName(const std::string& base, size_t extra) {
  constexpr size_t kNameMax = 255;
  constexpr size_t kTag = 17;
  // With prefix "." and suffix ".lock", extra is 6: a base of 250 bytes is too long, so 232 bytes
  // and the 17 of the tag stay, 249 in all, and the sibling has exactly 255.
  if (base.size() + extra <= kNameMax || extra + kTag > kNameMax) return base;
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : base) h = (h ^ c) * 0x100000001b3ull;
  char tag[kTag + 1];
  std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(h));
  size_t keep = kNameMax - extra - kTag;
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
  return base.substr(0, keep) + tag;
}

std::string InDir(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// ".<base>.<pid>-<n>.part": the dot, a process id and a count of up to ten digits each.
constexpr size_t kTempExtra = 1 + 1 + 10 + 1 + 10 + 5;

}  // namespace

std::string SiblingName(const std::string& aFileName, std::string_view prefix, std::string_view suffix) {
  const std::string base = FitName(ExtractFileName(aFileName), prefix.size() + suffix.size());
  return InDir(ExtractFileDir(aFileName), std::string(prefix) + base + std::string(suffix));
}

namespace {

// The process id of a temporary name ".<base>.<pid>-<n>.part" of `base`, or 0 when
// `entry` is no such name.
long TempOwner(const std::string& entry, const std::string& base) {
  // Must build the name as the TTempTarget constructor does, FitName included, or leftovers of
  // long names go unrecognized. For base "a.txt", ".a.txt.123-4.part" leaves "123-4" in the middle
  // and gives 123.
  const std::string head = "." + FitName(base, kTempExtra) + ".";
  const std::string tail = ".part";
  // The length test comes first: head and tail may not overlap, and the subtraction below may not
  // wrap.
  if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string mid = entry.substr(head.size(), entry.size() - head.size() - tail.size());
  const size_t dash = mid.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == mid.size()) return 0;
  const auto digits = [](const std::string& t) { return std::all_of(t.begin(), t.end(), ::isdigit); };
  // At most nine digits are accepted, so the number fits both stol and pid_t.
  if (!digits(mid.substr(0, dash)) || !digits(mid.substr(dash + 1)) || dash > 9) return 0;
  return std::stol(mid.substr(0, dash));
}

// Removes the temporary files of `finalName` that a process which has ended left
// behind (killed or crashed while writing). Those of running processes stay.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    const long pid = TempOwner(e->d_name, base);
    // This process's own files are left alone, as another TTempTarget may be writing one.
    if (pid <= 0 || pid == self) continue;
    // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it gone; EPERM
    // means it runs under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(((dir.empty() ? std::string() : dir + "/") + e->d_name).c_str());
  }
  ::closedir(d);
}

}  // namespace

TTempTarget::TTempTarget(std::string finalName) : final_(std::move(finalName)) {
  // Shared by all targets in the process, so two threads writing the same final name get different
  // numbers.
  static std::atomic<unsigned> counter{0};
  const std::string dir = ExtractFileDir(final_);
  RemoveStaleTemps(dir, ExtractFileName(final_));
  const std::string stem = InDir(dir, "." + FitName(ExtractFileName(final_), kTempExtra) + "." +
                                          std::to_string(static_cast<long>(::getpid())) + "-");
  // A leftover of an earlier run with the same process id is never reused.
  do {
    temp_ = stem + std::to_string(counter.fetch_add(1)) + ".part";
  } while (::access(temp_.c_str(), F_OK) == 0);
}

TTempTarget::~TTempTarget() {
  // Also covers a failed Commit, whose temporary file stays until here.
  if (!committed_) ::unlink(temp_.c_str());
}

bool TTempTarget::Commit(bool replace, int* err) {
  int rc = 0;
  if (replace) {
    rc = ::rename(temp_.c_str(), final_.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
    // The file system (EINVAL) or the kernel (ENOSYS) lacks the flag; any other error, EEXIST
    // among them, is final.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link fails on an
      // existing name just the same.
      rc = ::link(temp_.c_str(), final_.c_str());
      // After the link both names lead to the same file, so dropping the temporary one loses
      // nothing.
      if (rc == 0) ::unlink(temp_.c_str());
    }
  }
  if (rc != 0) {
    if (err) *err = errno;
    return false;
  }
  committed_ = true;
  return true;
}

std::error_code CopyFileWhole(const std::string& aSource, const std::string& aTarget, bool aReplace) {
  // Declared first, so its destructor removes a partial copy on every early return.
  TTempTarget copy(aTarget);
  std::error_code ec;
  std::filesystem::copy_file(aSource, copy.TempName(), ec);
  if (ec) return ec;
  int err = 0;
  if (!copy.Commit(aReplace, &err)) return {err, std::generic_category()};
  return {};
}

}  // namespace qor

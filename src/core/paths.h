// The program folder and file-system helpers. The program folder is the folder of
// the executable, or the folder given with --home: it holds the settings file, the
// default data folder and the single-device real-data file. An installed program
// (PREFIX/bin with PREFIX/share/qor) keeps its settings in $XDG_CONFIG_HOME/qor
// (~/.config/qor) and its data in $XDG_DATA_HOME/qor (~/.local/share/qor) instead.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace qor {

// Called once at start; `home` empty keeps the executable's folder (or the user's
// folders of an installed program).
// Nothing is created on disk: a program that writes nothing (--help) leaves no trace.
void SetProgramLocation(const std::string& exePath, const std::string& home = {});
// Creates the settings folder and the program folder; called by a program that is
// about to write its settings, log or data. True when both exist afterwards.
bool CreateProgramFolders();
std::string ProgramDir();   // ends with '/'
std::string ExeDir();       // folder of the executable itself, ends with '/'
std::string ProgramName();  // file name of the program without extension, "qor" by default
std::string ProgramIniPath();

std::string IncludeTrailingPathDelimiter(const std::string& dir);
std::string ExcludeTrailingPathDelimiter(const std::string& dir);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileDir(const std::string& path);  // without trailing '/'
std::string ExtractFileExt(const std::string& path);  // with the dot, "" when none
std::string ChangeFileExt(const std::string& path, const std::string& ext);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// What a path names (symbolic links followed): nothing, a regular file, a folder,
// or something else (a pipe, a socket, a device), which is never opened as a file.
enum TPathKind { pkMissing, pkFile, pkFolder, pkOther };
TPathKind PathKind(const std::string& path);
// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& dir);

// A name beside aFileName made of its file name with `prefix` before it and `suffix`
// after it (".NAME.lock", "NAME.part"). Where that would pass the 255 bytes a file
// name may have, the file name is cut (at a character) and a hash of the whole name
// put in its place, so every name that fits has a sibling that fits and the same
// name always gets the same sibling.
std::string SiblingName(const std::string& aFileName, std::string_view prefix, std::string_view suffix);
// Same file on disk (resolves links and letter case of nothing: POSIX names are exact).
std::string ExpandFileName(const std::string& path);

// Appends dir + "/" + name for every entry of `dir` matching the wildcard `mask`
// (case-insensitive, '*' and '?') that is not a folder; hidden files included.
void ListFiles(const std::string& dir, const std::string& mask, std::vector<std::string>* list);

// A file that is written under a temporary name in the folder of its final name and
// takes the final name only when it is complete, so that a cancelled or failed
// write never leaves a partial file under the name the user chose. The temporary
// file is removed unless Commit succeeded. Temporary files of the same final name
// left by a process that has ended (killed while writing) are removed when the next
// target of that name is made.
class TTempTarget {
 public:
  explicit TTempTarget(std::string finalName);
  ~TTempTarget();
  TTempTarget(const TTempTarget&) = delete;
  TTempTarget& operator=(const TTempTarget&) = delete;

  // A hidden name beside the final one (".<name>.<pid>-<n>.part"), unused so far.
  const std::string& TempName() const { return temp_; }
  const std::string& FinalName() const { return final_; }
  // Gives the temporary file its final name. With `replace` an existing file of that
  // name is replaced in one step; without, an existing file is kept and the commit
  // fails with EEXIST. False with `err` (errno) when the rename failed.
  bool Commit(bool replace, int* err = nullptr);
  bool Committed() const { return committed_; }

 private:
  std::string final_;
  std::string temp_;
  bool committed_ = false;
};

// Copies aSource as aTarget through a TTempTarget, so that a copy cut short (a full
// disk) leaves no file under aTarget and an existing one whole. With aReplace an
// existing aTarget is replaced; without, the copy fails with EEXIST and the file
// stays. The error, or none.
std::error_code CopyFileWhole(const std::string& aSource, const std::string& aTarget, bool aReplace);

}  // namespace qor

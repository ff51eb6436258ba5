// The program folder and file-system helpers. The program folder is the folder of
// the executable, or the folder given with --home: it holds the settings file, the
// default data folder and the single-device real-data file.
#pragma once

#include <string>
#include <vector>

namespace qor {

// Called once at start; `home` empty keeps the executable's folder.
void SetProgramLocation(const std::string& exePath, const std::string& home = {});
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
// Same file on disk (resolves links and letter case of nothing: POSIX names are exact).
std::string ExpandFileName(const std::string& path);

// Appends dir + "/" + name for every entry of `dir` matching the wildcard `mask`
// (case-insensitive, '*' and '?') that is not a folder; hidden files included.
void ListFiles(const std::string& dir, const std::string& mask, std::vector<std::string>* list);

}  // namespace qor

#pragma once

#include <string>
#include <string_view>

namespace platform {

// Paths inside the program are Windows-style: components separated by backslashes (slashes are
// accepted too). These helpers map them to the file system. Where the file system is
// case-sensitive, each component that does not exist with the exact spelling is matched without
// regard to case against the existing entries, the way Windows finds files; components that do
// not exist at all keep the given spelling, so new files keep the case they were given.

// The native path for `path`, with every existing component resolved.
std::string NativePath(std::string_view path);

bool FileExists(std::string_view path);       // a regular file (or a link to one)
bool DirectoryExists(std::string_view path);  // a folder (or a link to one)
bool PathExists(std::string_view path);       // anything

// Creates the folder and its missing parents; raises Error on failure.
void CreateDirectories(std::string_view path);

// The folder of the running executable, ending in a backslash (the program's LauncherDir form).
std::string ExecutableDir();

// The path of the running executable.
std::string ExecutablePath();

// The file name under which the window launcher is installed and published ("launcher.exe" on
// Windows, "launcher" elsewhere).
const char* LauncherFileName();

// `dir` ending in a backslash (unless empty).
std::string WithTrailingSeparator(std::string path);

// The last component of a program path (after the last backslash or slash).
std::string FileNameOf(std::string_view path);

// Everything up to and including the last separator.
std::string DirectoryOf(std::string_view path);

// A program path for a native one (slashes become backslashes on POSIX).
std::string ProgramPath(std::string_view native);

// `path` (a program path, or a path as stored in an archive or a list) written with the system's
// own separator, for messages only: what is stored keeps its backslashes.
std::string DisplayPath(std::string_view path);

// Why Windows cannot hold `name` (UTF-8) as one file or folder name, or empty when it can: a name
// that is empty, "." or "..", ends in a dot or a space (Windows drops them, so "x." would be
// "x"), is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case,
// also with an extension or trailing spaces before it), or holds a character below 32 or one of
// < > : " / \ | ? *.
std::string WindowsNameProblem(std::string_view name);

// The same for the system this program runs on: WindowsNameProblem on Windows; elsewhere only
// what POSIX refuses (empty, ".", "..", a slash or a NUL byte).
std::string FileNameProblem(std::string_view name);

}  // namespace platform

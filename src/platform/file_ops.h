#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// File attributes. Where the file system has no such attribute the call does nothing.
void ClearReadOnly(std::string_view path);  // make the file writable by its owner
void SetNormalAttributes(std::string_view path);
void SetHidden(std::string_view path);
bool IsReadOnly(std::string_view path);
// Lets the file be run as a program (no effect where files carry no such permission).
void SetExecutable(std::string_view path);

// Renames `from` to `to`; fails (false, errno-style text in `error`) when `to` exists.
bool RenameNoReplace(std::string_view from, std::string_view to, std::string* error = nullptr);

// Renames `from` over `to`, replacing it atomically where the system can.
bool RenameReplace(std::string_view from, std::string_view to, std::string* error = nullptr);

// The same without putting `to`'s folder on the disk: the caller does that once for a batch of
// renames (SyncFolder). Until then a power loss may undo the rename (the old file is still there),
// so `from`'s data must have been flushed already.
bool RenameReplaceUnsynced(std::string_view from, std::string_view to,
                           std::string* error = nullptr);
// Puts the names of folder `path` on the disk: renames into it survive a power loss from then on.
// False (errno-style text in `error`) when the system reports a failure.
bool SyncFolder(std::string_view path, std::string* error = nullptr);
// Whether SyncFileSystemOf puts the data of every file in the file system of `folder` on the
// disk (where it cannot, each file is flushed itself). Only local file systems known to do that
// qualify: a syncfs of a FUSE file system (an NTFS partition, for one) or a network share may
// leave data in its own caches that a flush of the file itself would not.
bool CanSyncFileSystem(std::string_view folder);
// Puts everything written so far to the file system that holds `path` on the disk, the data of
// every file written there before the call included: for many new files, one wait for the disk
// instead of one per file. False (errno-style text in `error`) when the system reports a failure.
bool SyncFileSystemOf(std::string_view path, std::string* error = nullptr);

// <windows.h>, which library headers (libcurl's) pull in, maps DeleteFile to DeleteFileW.
#undef DeleteFile

// Deletes a file; true when it is gone (also when it did not exist).
bool DeleteFile(std::string_view path);

// Deletes a folder and everything under it; true when it is gone.
bool DeleteTree(std::string_view path);

// Size of a file, or -1 when it does not exist.
int64_t FileSize(std::string_view path);

// Modification time in seconds since the epoch, or -1.
int64_t FileModifiedTime(std::string_view path);

struct DirEntry {
  std::string name;  // as stored on disk
  bool is_dir = false;
  bool is_symlink = false;
  bool is_regular = false;  // a plain file (not a folder, pipe, device or socket)
  int64_t size = 0;
};

// The entries of a folder, without "." and "..", sorted by name; raises Error when unreadable.
std::vector<DirEntry> ListDirectory(std::string_view path);
// The same without the sizes (0), where leaving them out saves a look-up per entry.
std::vector<DirEntry> ListDirectoryKinds(std::string_view path);

// Reads a whole file into memory; raises Error.
std::string ReadWholeFile(std::string_view path);

// Writes a whole file through a temporary name and a rename, flushed to disk; raises Error.
void WriteFileAtomically(std::string_view path, std::string_view data);
// The same with the file's content given in parts, one after the other (no copy joins them).
void WriteFileAtomically(std::string_view path, std::initializer_list<std::string_view> parts);

}  // namespace platform

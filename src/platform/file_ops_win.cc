/*
 * Carries out the file layer's operations on names, attributes and whole files through Win32,
 * turning each path into its wide form with win::ApiPath first. Failures take two routes:
 * attribute changes, folder listings and the atomic write throw, while renames, deletes and folder
 * syncs return false, the renames and syncs with an optional error text. Renames, single-file
 * deletes, folder syncs and the atomic write consult the installed fault hook before the step it
 * may fail, so an injected failure leaves the target as it was.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/file_fault_hook.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace platform {
namespace {

// Has to run right after the failed call: another Win32 call in between may overwrite the thread's
// last error.
void SetError(std::string* error) {
  if (error != nullptr) *error = SystemErrorText(static_cast<int>(GetLastError()));
}

// Adds `set` first and then removes `clear`, so a bit given in both ends up cleared. Clearing
// read-only (0x1) on a file with 0x21 leaves 0x20; on one that has 0x20 already, nothing is
// written.
void ChangeAttributes(std::string_view path, DWORD set, DWORD clear) {
  std::wstring w = win::ApiPath(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    win::ThrowLastError("Cannot read attributes of " + std::string(path), std::string(path));
  DWORD wanted = (a | set) & ~clear;
  if (wanted != a && !SetFileAttributesW(w.c_str(), wanted))
    win::ThrowLastError("Cannot change attributes of " + std::string(path), std::string(path));
}

// Seconds since 1970 for a FILETIME (100 ns units since 1601).
int64_t UnixSeconds(const FILETIME& ft) {
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // The cast to signed comes before the subtraction, so times before 1970 turn out negative
  // instead of wrapping. 116444736015000000 units give 11644473601 whole seconds, hence 1.
  return static_cast<int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

// No caller passes MOVEFILE_COPY_ALLOWED, so moving a file to another volume fails instead of
// becoming a copy that could stop halfway.
bool Move(std::string_view from, std::string_view to, DWORD flags, std::string* error) {
  if (!MoveFileExW(win::ApiPath(from).c_str(), win::ApiPath(to).c_str(), flags)) {
    SetError(error);
    return false;
  }
  return true;
}

}  // namespace

void ClearReadOnly(std::string_view path) { ChangeAttributes(path, 0, FILE_ATTRIBUTE_READONLY); }

// Replaces the whole attribute set without reading it, so hidden and read-only go together.
void SetNormalAttributes(std::string_view path) {
  if (!SetFileAttributesW(win::ApiPath(path).c_str(), FILE_ATTRIBUTE_NORMAL))
    win::ThrowLastError("Cannot change attributes of " + std::string(path), std::string(path));
}

void SetHidden(std::string_view path) { ChangeAttributes(path, FILE_ATTRIBUTE_HIDDEN, 0); }

bool IsReadOnly(std::string_view path) {
  DWORD a = GetFileAttributesW(win::ApiPath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set and must be ruled out first, or a missing file would
  // count as read-only and WriteFileAtomically could not create it.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

void SetExecutable(std::string_view) {
  // Windows files carry no execute permission.
}

bool RenameNoReplace(std::string_view from, std::string_view to, std::string* error) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeRename(from, to)) {
    if (error != nullptr) *error = "Injected failure";
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail and stays untouched.
  return Move(from, to, MOVEFILE_WRITE_THROUGH, error);
}

bool RenameReplace(std::string_view from, std::string_view to, std::string* error) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeRename(from, to)) {
    if (error != nullptr) *error = "Injected failure";
    return false;
  }
  return Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, error);
}

bool RenameReplaceUnsynced(std::string_view from, std::string_view to, std::string* error) {
  FileFaultHook* hook = InstalledFileFaultHook();
  if (hook && !hook->BeforeRename(from, to)) {
    if (error != nullptr) *error = "Injected failure";
    return false;
  }
  // A folder cannot be flushed here: the move itself is written through, as RenameReplace's.
  if (!Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, error)) return false;
  // Reported after the move succeeded, so that a failed rename does not leave its folder waiting
  // for a sync.
  if (hook) hook->AfterUnsyncedRename(to);
  return true;
}

// Only an administrator may flush a whole volume: every file is flushed itself.
bool CanSyncFileSystem(std::string_view) { return false; }

bool SyncFileSystemOf(std::string_view, std::string* error) {
  if (error != nullptr) *error = SystemErrorText(ERROR_NOT_SUPPORTED);
  return false;
}

bool SyncFolder(std::string_view path, std::string* error) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeFolderSync(path)) {
    if (error != nullptr) *error = "Injected failure";
    return false;
  }
  // Every rename was written through already (above): only a folder that is not there fails.
  const DWORD a = GetFileAttributesW(win::ApiPath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // For a path that is a plain file the attribute read succeeded and left no error to report, so
    // one is set for SetError to pick up.
    if (a != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_DIRECTORY);
    SetError(error);
    return false;
  }
  return true;
}

bool DeleteFile(std::string_view path) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeDelete(path)) {
    return false;
  }
  if (DeleteFileW(win::ApiPath(path).c_str())) return true;
  DWORD err = GetLastError();
  // A file that is already gone counts as deleted, so callers may delete without checking first.
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool DeleteTree(std::string_view path) {
  std::error_code ec;
  // A missing path is no error to remove_all and gives true. On false, part of the tree may be
  // gone already.
  std::filesystem::remove_all(std::filesystem::path(win::ApiPath(path)), ec);
  return !ec;
}

int64_t FileSize(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win::ApiPath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1 and
  // low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t FileModifiedTime(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win::ApiPath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return UnixSeconds(data.ftLastWriteTime);
}

std::vector<DirEntry> ListDirectory(std::string_view path) {
  // The separator before the "*" makes the search match what is in the folder, not names that
  // begin like it.
  std::wstring pattern = win::ApiPath(WithTrailingSeparator(std::string(path)) + "*");
  WIN32_FIND_DATAW fd;
  HANDLE h =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  std::vector<DirEntry> out;
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return out;  // an empty drive root
    win::ThrowLastError("Cannot read folder " + std::string(path), std::string(path));
  }
  do {
    std::wstring_view name(fd.cFileName);
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = win::Utf8(name);
    // dwReserved0 holds a reparse tag only when the reparse attribute is set, hence the order of
    // the tests. Junctions carry another tag and are not marked as symlinks.
    entry.is_symlink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    entry.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_regular = !entry.is_dir && (fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    if (entry.is_regular)
      entry.size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    out.push_back(std::move(entry));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

// The folder read tells every entry's kind and size already.
std::vector<DirEntry> ListDirectoryKinds(std::string_view path) { return ListDirectory(path); }

// Writes the parts in order to a temporary file beside the target, flushes it, then renames it
// over the target. The flush must precede the rename, or a power loss could leave the new name
// with incomplete data.
void WriteFileAtomically(std::string_view path, std::initializer_list<std::string_view> parts) {
  if (IsReadOnly(path)) {
    // A read-only file stays unchanged, as a direct write to it would.
    throw Error("Cannot write file \"" + std::string(path) + "\": the file is read-only",
                ErrorCause::kReadOnly, std::string(path));
  }
  // The seam counts the write, the flush and the rename; the temporary file is not tracked.
  FileFaultHook* const hook = InstalledFileFaultHook();
  // Each call counts one operation, so it must be called exactly once per step.
  const auto injected = [hook] { return hook != nullptr && !hook->CountOperation(); };
  if (injected())
    ThrowSystemError("Cannot write file \"" + std::string(path) + "\"", ERROR_WRITE_FAULT,
                     std::string(path));
  // Staying in the target's folder keeps the rename on one volume; the process id keeps two
  // processes off each other's temporary file.
  std::string tmp = std::string(path) + ".tmp-" + std::to_string(GetCurrentProcessId());
  std::wstring wtmp = win::ApiPath(tmp);
  HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    win::ThrowLastError("Cannot create file \"" + std::string(path) + "\"", std::string(path));
  bool ok = true;
  for (std::string_view data : parts) {
    size_t done = 0;
    while (ok && done < data.size()) {
      DWORD n = 0;
      // WriteFile takes a 32-bit length, so large parts go in pieces of at most 1 GiB: 2.5 GiB
      // takes three writes.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      // A write that succeeds with zero bytes counts as a failure, or the loop would not end.
      ok = WriteFile(h, data.data() + done, chunk, &n, nullptr) && n > 0;
      done += n;
    }
  }
  // Testing `ok` first keeps a flush that will not happen from being counted.
  const bool flush_fails = ok && injected();
  ok = ok && !flush_fails && FlushFileBuffers(h);
  // Read before CloseHandle, which may change the last error.
  DWORD err = flush_fails ? ERROR_WRITE_FAULT : GetLastError();
  CloseHandle(h);
  if (!ok) {
    // The handle had to be closed first: it was opened without sharing, which would block the
    // delete.
    DeleteFileW(wtmp.c_str());
    ThrowSystemError("Cannot write file \"" + std::string(path) + "\"", static_cast<int>(err),
                     std::string(path));
  }
  const bool rename_fails = injected();
  if (rename_fails || !MoveFileExW(wtmp.c_str(), win::ApiPath(path).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before the clean-up delete can overwrite it.
    err = rename_fails ? ERROR_WRITE_FAULT : GetLastError();
    DeleteFileW(wtmp.c_str());
    ThrowSystemError("Cannot write file \"" + std::string(path) + "\"", static_cast<int>(err),
                     std::string(path));
  }
}

}  // namespace platform

/*
 * Carries out the file operations with POSIX calls, plus Linux's statfs and syncfs. Paths are
 * turned into native ones with NativePath just before the system sees them. Renames, single-file
 * deletes, syncs and the atomic write ask the installed fault hook before they change anything,
 * and a refusal is reported as a failure, with EIO where there is an error to give. Renames and
 * syncs return false with a text in `error`, while attribute changes, folder listings and the
 * atomic write throw an Error whose subject is the path as the caller gave it.
 */
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/error.h"
#include "platform/file_fault_hook.h"
#include "platform/file_stream.h"
#include "platform/path.h"

namespace platform {
namespace {

// Callers that don't want the text pass null.
void SetError(std::string* error, int err) {
  if (error != nullptr) *error = SystemErrorText(err);
}

// Makes sure the folder of `path` reaches the disk, so a rename survives a crash.
void SyncParent(const std::string& native) {
  // A fault seam that stands for the disk keeps renames durable itself.
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && hook->StandsForDisk()) return;
  // Keeps the slash, so "/a/b.txt" gives "/a/" and "/b.txt" gives "/". Without a slash,
  // find_last_of returns npos, npos + 1 wraps to 0 and the folder is empty, which means the
  // current one.
  std::string dir = native.substr(0, native.find_last_of('/') + 1);
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already happened, so a failure here is not reported to the caller.
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void ClearReadOnly(std::string_view path) {
  std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0)
    ThrowSystemError("Cannot read attributes of " + DisplayPath(path), errno, std::string(path));
  // Only the owner's write bit is added and the other bits stay: 0444 becomes 0644. A file that
  // already has it is not touched.
  if ((st.st_mode & S_IWUSR) == 0 && chmod(native.c_str(), st.st_mode | S_IWUSR) != 0) {
    ThrowSystemError("Cannot change attributes of " + DisplayPath(path), errno, std::string(path));
  }
}

void SetNormalAttributes(std::string_view path) { ClearReadOnly(path); }

void SetHidden(std::string_view) {
  // POSIX file systems have no hidden attribute; a leading dot would change the name.
}

void SetExecutable(std::string_view path) {
  std::string native = NativePath(path);
  struct stat st;
  // Adds the run permission for owner, group and others: 0644 becomes 0755.
  if (stat(native.c_str(), &st) != 0 ||
      chmod(native.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) != 0) {
    ThrowSystemError("Cannot make " + DisplayPath(path) + " executable", errno, std::string(path));
  }
}

// Looks at the owner's write bit, not at whether this process may write. A file that can't be
// looked up counts as not read-only.
bool IsReadOnly(std::string_view path) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to, std::string* error) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeRename(from, to)) {
    SetError(error, EIO);
    return false;
  }
  std::string src = NativePath(from);
  std::string dst = NativePath(to);
  // link + unlink refuses an existing target atomically on every POSIX file system we meet;
  // renameat2(RENAME_NOREPLACE) is Linux-only and not on every file system.
  if (::link(src.c_str(), dst.c_str()) != 0) {
    // Saved at once, because the lstat below may overwrite errno.
    int err = errno;
    // These codes can mean that the file system has no hard links, so a plain rename is tried
    // instead. As rename would replace an existing target, the target is looked up first; lstat
    // also finds a link that points nowhere.
    if (err == EPERM || err == ENOTSUP || err == EXDEV) {
      struct stat st;
      if (lstat(dst.c_str(), &st) == 0) {
        SetError(error, EEXIST);
        return false;
      }
      if (::rename(src.c_str(), dst.c_str()) != 0) {
        SetError(error, errno);
        return false;
      }
      SyncParent(dst);
      return true;
    }
    SetError(error, err);
    return false;
  }
  // The file has both names at this point. If the old one can't be removed, the new one is taken
  // back so that a failed call leaves the file only where it was.
  if (::unlink(src.c_str()) != 0) {
    int err = errno;
    ::unlink(dst.c_str());
    SetError(error, err);
    return false;
  }
  SyncParent(dst);
  return true;
}

bool RenameReplace(std::string_view from, std::string_view to, std::string* error) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeRename(from, to)) {
    SetError(error, EIO);
    return false;
  }
  std::string src = NativePath(from);
  std::string dst = NativePath(to);
  // rename swaps the target in one step, so other processes see either the old file or the new
  // one.
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    SetError(error, errno);
    return false;
  }
  SyncParent(dst);
  return true;
}

bool RenameReplaceUnsynced(std::string_view from, std::string_view to, std::string* error) {
  FileFaultHook* hook = InstalledFileFaultHook();
  if (hook && !hook->BeforeRename(from, to)) {
    SetError(error, EIO);
    return false;
  }
  if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0) {
    SetError(error, errno);
    return false;
  }
  // Told only after the rename succeeded, so that the hook can note a folder that still awaits
  // SyncFolder.
  if (hook) hook->AfterUnsyncedRename(to);
  return true;
}

bool CanSyncFileSystem(std::string_view folder) {
  struct statfs fs {};
  if (::statfs(NativePath(folder).c_str(), &fs) != 0) return false;
  // ext2/3/4, XFS, Btrfs, F2FS; tmpfs keeps nothing over a power loss in any case.
  constexpr unsigned long kLocal[] = {0xEF53, 0x58465342, 0x9123683E, 0xF2F52010, 0x01021994};
  // Compared as unsigned, because 0x9123683E does not fit a signed 32-bit number.
  const auto type = static_cast<unsigned long>(fs.f_type);
  return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

bool SyncFileSystemOf(std::string_view path, std::string* error) {
  FileFaultHook* hook = InstalledFileFaultHook();
  if (hook && hook->StandsForDisk()) {
    if (hook->BeforeFileSystemSync()) return true;
    SetError(error, EIO);
    return false;
  }
  // Any descriptor on the file system will do for syncfs, so `path` may be a file or a folder.
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  const bool synced = syncfs(fd) == 0;
  // Kept before close, which may change errno.
  const int err = errno;
  ::close(fd);
  if (!synced) SetError(error, err);
  return synced;
}

bool SyncFolder(std::string_view path, std::string* error) {
  FileFaultHook* hook = InstalledFileFaultHook();
  if (hook && !hook->BeforeFolderSync(path)) {
    SetError(error, EIO);
    return false;
  }
  if (hook && hook->StandsForDisk()) return true;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  // EINVAL means that fsync is not supported for this descriptor; there is nothing more to do
  // then, so it counts as success.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(fd);
  if (!synced) SetError(error, err);
  return synced;
}

bool DeleteFile(std::string_view path) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeDelete(path)) {
    return false;
  }
  std::string native = NativePath(path);
  if (::unlink(native.c_str()) == 0) return true;
  // unlink does not remove folders, so for a folder this returns false.
  return errno == ENOENT;
}

bool DeleteTree(std::string_view path) {
  std::error_code ec;
  // remove_all reports no error for a path that does not exist, so that counts as gone. Symbolic
  // links are removed themselves, not followed.
  std::filesystem::remove_all(NativePath(path), ec);
  return !ec;
}

int64_t FileSize(std::string_view path) {
  struct stat st;
  // Follows symbolic links; a folder or device gives -1 just like a missing file.
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

int64_t FileModifiedTime(std::string_view path) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

namespace {

// With `sizes` false, entries whose kind the folder read tells are not looked up one by one.
std::vector<DirEntry> ReadDirectory(std::string_view path, bool sizes) {
  std::string native = NativePath(path);
  DIR* d = opendir(native.c_str());
  if (d == nullptr)
    ThrowSystemError("Cannot read folder " + DisplayPath(path), errno, std::string(path));
  std::vector<DirEntry> out;
  if (!native.empty() && native.back() != '/') native += '/';
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    // Symbolic links and entries of unknown type (DT_UNKNOWN, which some file systems give) still
    // need the look-up below.
    if (!sizes && (e->d_type == DT_REG || e->d_type == DT_DIR)) {
      entry.is_dir = e->d_type == DT_DIR;
      entry.is_regular = e->d_type == DT_REG;
      out.push_back(std::move(entry));
      continue;
    }
    struct stat st;
    std::string full = native + name;
    // If the look-up fails, for instance because the entry was just deleted, it is still listed,
    // with its name only.
    if (lstat(full.c_str(), &st) == 0) {
      entry.is_symlink = S_ISLNK(st.st_mode);
      if (entry.is_symlink) {
        struct stat target;
        // Kind and size are those of the link's target. For a link that points nowhere `st` stays
        // the link's own, so the entry is neither folder nor regular file and has size 0.
        if (stat(full.c_str(), &target) == 0) st = target;
      }
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.is_regular = S_ISREG(st.st_mode);
      entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
    }
    out.push_back(std::move(entry));
  }
  closedir(d);
  // readdir gives no fixed order. The comparison is by bytes, so "B" comes before "a".
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace

std::vector<DirEntry> ListDirectory(std::string_view path) { return ReadDirectory(path, true); }

std::vector<DirEntry> ListDirectoryKinds(std::string_view path) {
  return ReadDirectory(path, false);
}

void WriteFileAtomically(std::string_view path, std::initializer_list<std::string_view> parts) {
  std::string native = NativePath(path);
  struct stat target;
  if (stat(native.c_str(), &target) == 0 && (target.st_mode & S_IWUSR) == 0) {
    // A read-only file stays unchanged, as a direct write to it would.
    throw Error("Cannot write file \"" + DisplayPath(path) + "\": the file is read-only",
                ErrorCause::kReadOnly, std::string(path));
  }
  // The seam counts the write, the sync and the rename; the temporary file is not tracked.
  FileFaultHook* const hook = InstalledFileFaultHook();
  // Each call counts one step, so it must be made exactly once per step and its result kept.
  const auto injected = [hook] { return hook != nullptr && !hook->CountOperation(); };
  if (injected())
    ThrowSystemError("Cannot write file \"" + DisplayPath(path) + "\"", EIO, std::string(path));
  // In the target's own folder, because rename can't cross file systems. The process id keeps two
  // processes from sharing a temporary file.
  std::string tmp = native + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    ThrowSystemError("Cannot create file \"" + DisplayPath(path) + "\"", errno, std::string(path));
  // Keep the permission bits of the file being replaced.
  struct stat st;
  // fchmod ignores the umask, unlike the mode given to open, so 0664 stays 0664.
  if (stat(native.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  for (std::string_view data : parts) {
    size_t done = 0;
    // write may take less than asked: if 4 of 10 bytes go through, `done` is 4 and the next round
    // offers the other 6. An interrupted call is simply repeated.
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved before close and unlink, which may change errno.
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        ThrowSystemError("Cannot write file \"" + DisplayPath(path) + "\"", err, std::string(path));
      }
      done += static_cast<size_t>(n);
    }
  }
  // The data must be on the disk before the rename; otherwise a power loss could leave the final
  // name on an incomplete file.
  const bool sync_fails = injected();
  if (sync_fails || ((hook == nullptr || !hook->StandsForDisk()) && fsync(fd) != 0) ||
      ::close(fd) != 0) {
    int err = sync_fails ? EIO : errno;
    if (sync_fails) ::close(fd);
    ::unlink(tmp.c_str());
    ThrowSystemError("Cannot write file \"" + DisplayPath(path) + "\"", err, std::string(path));
  }
  const bool rename_fails = injected();
  if (rename_fails || ::rename(tmp.c_str(), native.c_str()) != 0) {
    // An injected failure sets no errno, so EIO stands for it. The target still has its old
    // content here, and only the temporary file is removed.
    int err = rename_fails ? EIO : errno;
    ::unlink(tmp.c_str());
    ThrowSystemError("Cannot write file \"" + DisplayPath(path) + "\"", err, std::string(path));
  }
  SyncParent(native);
}

}  // namespace platform

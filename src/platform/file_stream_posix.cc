#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/error.h"
#include "platform/file_fault_hook.h"
#include "platform/path.h"
#include "platform/path_posix.h"

namespace platform {

std::unique_ptr<FileStream> FileStream::Open(std::string_view path, OpenMode mode) {
  std::string native;
  int flags = O_CLOEXEC;
  bool exclusive = false;
  switch (mode) {
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kReadShared:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWriteExclusive:
      flags |= O_RDWR;
      exclusive = true;
      break;
    case OpenMode::kWriteExclusive:
      flags |= O_WRONLY;
      exclusive = true;
      break;
  }
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && mode != OpenMode::kReadShared &&
      !(mode == OpenMode::kCreate ? hook->BeforeCreate(path) : hook->Alive())) {
    ThrowSystemError(
        std::string(mode == OpenMode::kCreate ? "Cannot create file \"" : "Cannot open file \"") +
            DisplayPath(path) + "\"",
        EIO, std::string(path));
  }
  int fd = -1;
  // A file read is nearly always named with its own spelling: opened as spelled first, it needs no
  // look-up; only when that fails is the spelling resolved, as for every other open.
  if (mode == OpenMode::kReadShared) fd = ::open(PlainNativePath(path).c_str(), flags);
  if (fd < 0) fd = ::open((native = NativePath(path)).c_str(), flags, 0644);
  if (fd < 0) {
    int err = errno;
    ThrowSystemError(
        std::string(mode == OpenMode::kCreate ? "Cannot create file \"" : "Cannot open file \"") +
            DisplayPath(path) + "\"",
        err, std::string(path));
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Error("Cannot open file \"" + DisplayPath(path) + "\": it is a folder",
                ErrorCause::kIsFolder, std::string(path));
  }
  if (exclusive || mode == OpenMode::kCreate) {
    // Advisory: two launchers never write one archive at once.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        throw Error(
            "Cannot open file \"" + DisplayPath(path) + "\": the file is in use by another process",
            ErrorCause::kInUse, std::string(path));
      }
      ThrowSystemError("Cannot lock file \"" + DisplayPath(path) + "\"", err, std::string(path));
    }
  }
  return std::unique_ptr<FileStream>(new FileStream(std::string(path), mode, fd));
}

FileStream::FileStream(std::string path, OpenMode mode, intptr_t handle)
    : path_(std::move(path)), mode_(mode), handle_(handle) {}

FileStream::~FileStream() {
  // Closing the last descriptor of this open file also releases its flock, which lets the next
  // exclusive Open succeed.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

// Repeats a positioned transfer until `count` bytes are done, the file ends or it fails.
template <typename Buffer, typename Transfer>
int64_t TransferAll(Buffer* p, int64_t count, int64_t position, Transfer transfer) {
  // An interrupted call is repeated, while a result of 0 or another error ends the loop. Bytes
  // already moved still count: 10 requested, 6 delivered and then 0 returns 6.
  int64_t done = 0;
  while (done < count) {
    ssize_t n = transfer(p + done, static_cast<size_t>(count - done), position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

int64_t FileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int fd = static_cast<int>(handle_);
  int64_t done = TransferAll(static_cast<char*>(buffer), count, position_,
                             [fd](char* p, size_t n, int64_t at) { return ::pread(fd, p, n, at); });
  position_ += done;
  return done;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && !hook->BeforeWrite(path_, position_, count)) {
    write_error_ = EIO;
    return 0;
  }
  const int fd = static_cast<int>(handle_);
  errno = 0;
  int64_t done =
      TransferAll(static_cast<const char*>(buffer), count, position_,
                  [fd](const char* p, size_t n, int64_t at) { return ::pwrite(fd, p, n, at); });
  // A write that puts nothing without an error is a full disk as well.
  if (done < count) write_error_ = errno != 0 ? errno : ENOSPC;
  position_ += done;
  return done;
}

int64_t FileStream::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0)
    ThrowSystemError("Cannot get size of " + DisplayPath(path_), errno, path_);
  return st.st_size;
}

void FileStream::SetSize(int64_t size) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeResize(path_, size)) {
    ThrowSystemError("Cannot set size of \"" + DisplayPath(path_) + "\"", EIO, path_);
  }
  if (ftruncate(static_cast<int>(handle_), size) != 0) {
    ThrowSystemError("Cannot set size of \"" + DisplayPath(path_) + "\"", errno,
                     DisplayPath(path_));
  }
}

int64_t FileStream::CopyRangeTo(FileStream& dest, int64_t count) {
  if (count <= 0) return 0;
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && !hook->BeforeWrite(dest.path_, dest.position_, count)) {
    return 0;
  }
  int64_t done = 0;
  bool kernel_copy = true;
  std::unique_ptr<char[]> buffer;
  constexpr int64_t kBlock = 1 << 20;
  while (done < count) {
    int64_t n = -1;
    if (kernel_copy) {
      off_t in = position_ + done;
      off_t out = dest.position_ + done;
      ssize_t r = copy_file_range(static_cast<int>(handle_), &in, static_cast<int>(dest.handle_),
                                  &out, static_cast<size_t>(std::min(count - done, kBlock)), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
        kernel_copy = false;  // not between these files: copy through memory
      } else {
        n = r;
      }
    }
    if (!kernel_copy) {
      if (!buffer) buffer.reset(new char[kBlock]);
      ssize_t r = ::pread(static_cast<int>(handle_), buffer.get(),
                          static_cast<size_t>(std::min(count - done, kBlock)), position_ + done);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        ssize_t w = 0;
        while (w < r) {
          ssize_t k = ::pwrite(static_cast<int>(dest.handle_), buffer.get() + w,
                               static_cast<size_t>(r - w), dest.position_ + done + w);
          if (k < 0 && errno == EINTR) continue;
          if (k <= 0) break;
          w += k;
        }
        n = w;
        if (w < r) {
          done += w;
          break;
        }
      } else {
        n = r;
      }
    }
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  dest.position_ += done;
  return done;
}

void FileStream::StartWriteBack() {
  // While the seam stands for the disk, only Flush decides what survives.
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && hook->StandsForDisk()) return;
  // Offset 0 and length 0: every dirty page of the file not already on its way; a hint, so a
  // failure is of no consequence (Flush reports any error of the writing).
  sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileStream::DropCached(int64_t offset, int64_t length) {
  if (length <= 0) return;
  // A hint as well: a failure leaves the pages cached, nothing else.
  posix_fadvise(static_cast<int>(handle_), offset, length, POSIX_FADV_DONTNEED);
}

void FileStream::Flush() {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && hook->StandsForDisk()) {
    // The seam stands for the disk while it is armed: it records the sync, no real one is needed.
    if (!hook->BeforeFlush(path_))
      ThrowSystemError("Cannot flush \"" + DisplayPath(path_) + "\"", EIO, path_);
    return;
  }
  if (fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) {
    ThrowSystemError("Cannot flush \"" + DisplayPath(path_) + "\"", errno, path_);
  }
}

}  // namespace platform

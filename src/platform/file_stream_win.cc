/*
 * Implements FileStream on Win32 handles. Read, Write and CopyRangeTo hand TransferAll a small
 * call to ReadFile or WriteFile, and each call carries its own offset, so position_ alone decides
 * where a transfer goes and the handle's file pointer is not relied on. Who may open a file
 * together is settled once, by the share flags in Open. An installed FileFaultHook is asked before
 * the file is changed, so a refusal leaves the data as it was.
 */
#include <algorithm>
#include <memory>

#include "platform/error.h"
#include "platform/file_fault_hook.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace platform {
namespace {

// The header keeps the handle as an intptr_t, which spares it the Windows types.
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits a 64-bit offset into the two halves that ReadFile and WriteFile take. For 5 GiB + 7
// OffsetHigh is 1 and Offset is 1073741831. The handle is not opened for overlapped work, so the
// calls still wait until they are done.
OVERLAPPED At(int64_t position) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(position);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  return o;
}

// A transfer's length is a DWORD, so large counts go in pieces: 5 GiB cast directly would become 1
// GiB. With this limit it takes five calls.
constexpr int64_t kMaxChunk = 1 << 30;

// Repeats a positioned transfer until `count` bytes are done, the file ends or it fails.
template <typename Buffer, typename Transfer>
int64_t TransferAll(Buffer* p, int64_t count, int64_t position, Transfer transfer) {
  int64_t done = 0;
  while (done < count) {
    OVERLAPPED o = At(position + done);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    // At the end of the file a read with an offset may fail or give 0 bytes; both end the loop.
    // The last error is left as the call set it, for Write to read.
    if (!transfer(p + done, chunk, &n, &o) || n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

std::unique_ptr<FileStream> FileStream::Open(std::string_view path, OpenMode mode) {
  std::wstring w = win::ApiPath(path);
  // Every mode lets others rename or delete the file meanwhile, as POSIX does; the exclusive
  // modes and creation let others only read, so two launchers never write one archive at once.
  DWORD access = 0;
  // Windows checks sharing both ways: a new open must allow the access that others already hold,
  // and they must allow the access it asks for.
  DWORD share = FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kCreate:
      access = GENERIC_READ | GENERIC_WRITE;
      share |= FILE_SHARE_READ;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::kReadShared:
      access = GENERIC_READ;
      // Without FILE_SHARE_WRITE a reader would be refused while a writer has the file open, and
      // would keep new writers out.
      share |= FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case OpenMode::kReadWriteExclusive:
      access = GENERIC_READ | GENERIC_WRITE;
      // Leaving out FILE_SHARE_WRITE is the lock: a second open for writing fails with a sharing
      // violation.
      share |= FILE_SHARE_READ;
      break;
    case OpenMode::kWriteExclusive:
      access = GENERIC_WRITE;
      share |= FILE_SHARE_READ;
      break;
  }
  const std::string what =
      std::string(mode == OpenMode::kCreate ? "Cannot create file \"" : "Cannot open file \"") +
      std::string(path) + "\"";
  // CreateFileW would refuse a folder with a plain access error, so folders are told apart first.
  // A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit too,
  // and must be ruled out before the bit is tested.
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw Error("Cannot open file \"" + std::string(path) + "\": it is a folder",
                ErrorCause::kIsFolder, std::string(path));
  // Asked before CreateFileW, because CREATE_ALWAYS would already have emptied an existing file.
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && mode != OpenMode::kReadShared &&
      !(mode == OpenMode::kCreate ? hook->BeforeCreate(path) : hook->Alive())) {
    ThrowSystemError(what, ERROR_WRITE_FAULT, std::string(path));
  }
  HANDLE h =
      CreateFileW(w.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Taken before the messages are built, as other calls may replace the last error.
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
      throw Error(
          "Cannot open file \"" + std::string(path) + "\": the file is in use by another process",
          ErrorCause::kInUse, std::string(path));
    ThrowSystemError(what, static_cast<int>(err), std::string(path));
  }
  return std::unique_ptr<FileStream>(
      new FileStream(std::string(path), mode, reinterpret_cast<intptr_t>(h)));
}

FileStream::FileStream(std::string path, OpenMode mode, intptr_t handle)
    : path_(std::move(path)), mode_(mode), handle_(handle) {}

// Open constructs a stream only from a valid handle, so there is no invalid value to check for.
FileStream::~FileStream() { CloseHandle(H(handle_)); }

int64_t FileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  HANDLE h = H(handle_);
  int64_t done = TransferAll(
      static_cast<char*>(buffer), count, position_,
      [h](char* p, DWORD n, DWORD* got, OVERLAPPED* o) { return ReadFile(h, p, n, got, o) != 0; });
  // Moves by what was really read, so after a short read the position is where the data ended.
  position_ += done;
  return done;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && !hook->BeforeWrite(path_, position_, count)) {
    write_error_ = ERROR_WRITE_FAULT;
    return 0;
  }
  HANDLE h = H(handle_);
  // Cleared so that an older error is not taken for the cause of a short write. If a write puts 0
  // bytes without an error, the code is still ERROR_SUCCESS below and is recorded as a full disk.
  SetLastError(ERROR_SUCCESS);
  int64_t done = TransferAll(static_cast<const char*>(buffer), count, position_,
                             [h](const char* p, DWORD n, DWORD* put, OVERLAPPED* o) {
                               return WriteFile(h, p, n, put, o) != 0;
                             });
  if (done < count) {
    DWORD err = GetLastError();
    write_error_ = static_cast<int>(err != ERROR_SUCCESS ? err : ERROR_DISK_FULL);
  }
  position_ += done;
  return done;
}

int64_t FileStream::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(handle_), &size)) win::ThrowLastError("Cannot get size of " + path_, path_);
  return size.QuadPart;
}

void FileStream::SetSize(int64_t size) {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && !hook->BeforeResize(path_, size)) {
    ThrowSystemError("Cannot set size of \"" + path_ + "\"", ERROR_WRITE_FAULT, path_);
  }
  // Sets the end by value and does not go through the handle's file pointer, so nothing has to be
  // moved and restored.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &info, sizeof info))
    win::ThrowLastError("Cannot set size of \"" + path_ + "\"", path_);
}

int64_t FileStream::CopyRangeTo(FileStream& dest, int64_t count) {
  if (count <= 0) return 0;
  if (FileFaultHook* hook = InstalledFileFaultHook();
      hook && !hook->BeforeWrite(dest.path_, dest.position_, count)) {
    return 0;
  }
  constexpr int64_t kBlock = 1 << 20;
  // Small copies get a buffer of just their size; larger ones reuse one block of 1 MiB.
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(std::min(count, kBlock))]);
  HANDLE in = H(handle_);
  HANDLE out = H(dest.handle_);
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min(count - done, kBlock);
    // TransferAll repeats until the block is full, so less than `want` means the end of the file
    // or a failed read.
    int64_t got = TransferAll(
        buffer.get(), want, position_ + done,
        [in](char* p, DWORD n, DWORD* r, OVERLAPPED* o) { return ReadFile(in, p, n, r, o) != 0; });
    if (got <= 0) break;
    int64_t put = TransferAll(static_cast<const char*>(buffer.get()), got, dest.position_ + done,
                              [out](const char* p, DWORD n, DWORD* w, OVERLAPPED* o) {
                                return WriteFile(out, p, n, w, o) != 0;
                              });
    // Counts only what reached `dest`, so both positions advance alike even if more was read than
    // written.
    done += put;
    // Either shortfall is final. With 3 MiB asked of a 1.5 MiB source, the second round gets half
    // a block, writes it and stops without another read.
    if (put < got || got < want) break;
  }
  position_ += done;
  dest.position_ += done;
  return done;
}

// Windows has no request to start writing without waiting for it: the final Flush does it all.
void FileStream::StartWriteBack() {}

// Nor to drop a range of a file from the cache: its pages go when the system needs them.
void FileStream::DropCached(int64_t, int64_t) {}

void FileStream::Flush() {
  if (FileFaultHook* hook = InstalledFileFaultHook(); hook && hook->StandsForDisk()) {
    // The seam stands for the disk while it is armed: it records the sync, no real one is needed.
    if (!hook->BeforeFlush(path_))
      ThrowSystemError("Cannot flush \"" + path_ + "\"", ERROR_WRITE_FAULT, path_);
    return;
  }
  // A handle opened for reading only has nothing to flush.
  if (!FlushFileBuffers(H(handle_)) && GetLastError() != ERROR_ACCESS_DENIED)
    win::ThrowLastError("Cannot flush \"" + path_ + "\"", path_);
}

}  // namespace platform

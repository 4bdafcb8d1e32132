#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The open modes the archive engine and its callers use.
enum class OpenMode : uint16_t {
  kCreate,              // a new empty file; an existing one is truncated (read and write)
  kReadShared,          // read only; other processes may read and write meanwhile
  kReadWriteExclusive,  // read and write; no other writer (advisory lock on POSIX)
  kWriteExclusive,      // write only; no other writer (advisory lock on POSIX)
};

// A file opened by program path. Reads and writes return short counts at the end of the file or
// on failure; the Throwing* variants and the other operations raise platform::Error.
class FileStream {
 public:
  // Opens `path` in `mode`; raises Error ("Cannot open file ...", "Cannot create file ...").
  static std::unique_ptr<FileStream> Open(std::string_view path, OpenMode mode);

  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Transfers up to `count` bytes at the current position and advances it; the number done.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);

  // Reads exactly `count` bytes or raises Error ("Stream read error").
  void ReadExact(void* buffer, int64_t count);
  // Writes all `count` bytes or raises Error ("Stream write error").
  void WriteAll(const void* buffer, int64_t count);

  int64_t Position() const { return position_; }
  void Seek(int64_t position);
  int64_t Size() const;
  // Sets the file's size (truncates or extends with zeros); the position is left unchanged.
  void SetSize(int64_t size);
  // Pushes written data to the disk.
  void Flush();
  // Starts writing to the disk what has been written so far and returns without waiting, so that
  // a long write overlaps the disk's work and a later Flush waits only for the rest. Makes
  // nothing durable (only Flush does); does nothing where the system has no such request.
  void StartWriteBack();
  // Tells the system that bytes [offset, offset + length) will not be read again soon, so that
  // their cached pages may go now rather than all at once when the file is closed or replaced.
  // Changes no data (a page not yet written is only sent on its way to the disk, and stays); does
  // nothing where the system has no such request. StartWriteBack and DropCached use only the open
  // handle: another thread may call them while this one reads or writes the stream.
  void DropCached(int64_t offset, int64_t length);

  // Copies up to `count` bytes from this file's position to `dest`'s position inside the system
  // where it can (no trip through user memory), advancing both positions; the number copied,
  // short only at the end of this file or on a write failure (like Write).
  int64_t CopyRangeTo(FileStream& dest, int64_t count);

  const std::string& path() const { return path_; }
  OpenMode mode() const { return mode_; }

 private:
  FileStream(std::string path, OpenMode mode, intptr_t handle);

  std::string path_;
  OpenMode mode_;
  intptr_t handle_;
  int64_t position_ = 0;
  int write_error_ = 0;  // the system's code of the last short write (WriteAll's cause)
};

}  // namespace platform

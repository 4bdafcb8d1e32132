// FileStream operations that are the same on every system.
#include "platform/file_stream.h"

#include "platform/error.h"

namespace platform {

void FileStream::ReadExact(void* buffer, int64_t count) {
  if (Read(buffer, count) != count) throw Error("Stream read error");
}

void FileStream::WriteAll(const void* buffer, int64_t count) {
  // Write returns 0 for a negative count, which would look like a short write and raise; nothing
  // to write is success here.
  if (count <= 0) return;
  if (Write(buffer, count) != count) {
    throw Error("Stream write error", CauseOfSystemError(write_error_), path_, write_error_);
  }
}

void FileStream::Seek(int64_t position) {
  if (position < 0) throw Error("Stream seek error");
  // Makes no system call; the next transfer uses this offset.
  position_ = position;
}

}  // namespace platform

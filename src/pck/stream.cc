/*
 * Moves bytes between files, memory and callbacks through one stream interface. The base class
 * builds exact reads, full writes and block copies on the virtual Read and Write, so a subclass
 * supplies only the partial transfers. Each memory stream keeps its own position, which may lie
 * past the end.
 */
#include "pck/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace pck {

namespace {
constexpr int64_t kCopyBlock = 64 * 1024;
}  // namespace

void Stream::ReadBuffer(void* buffer, int64_t count) {
  if (count <= 0) return;
  // Read is called once, so a short count is an error here even if more bytes could follow later.
  if (Read(buffer, count) != count) throw platform::Error("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    // A result of 0 must also raise, or the loop would never end.
    if (n <= 0) throw platform::Error("Stream write error");
    p += n;
    count -= n;
  }
}

int64_t Stream::CopyFrom(Stream& source, int64_t count) {
  if (count <= 0) return 0;
  // The buffer never exceeds the copy: 150000 bytes go as 65536, 65536 and 18928, while 10 bytes
  // need a buffer of 10.
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBlock)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), count - done);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

// ---- MemoryStream ----

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  // After a seek past the end the difference below would be negative, so this case returns first.
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (position_ == Size()) {
    data_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  } else {
    // Covers both an overwrite that runs over the end and a gap: with size 4 and position 10,
    // writing 3 bytes resizes to 13 and leaves bytes 4 to 9 zero.
    if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  }
  position_ += count;
  return count;
}

void MemoryStream::Seek(int64_t position) {
  if (position < 0) throw platform::Error("Stream seek error");
  position_ = position;
}

void MemoryStream::SetSize(int64_t size) {
  if (size < 0) throw platform::Error("Stream size error");
  data_.resize(static_cast<size_t>(size));
  // Cutting the data pulls the position back to the new end; growing leaves it alone.
  if (position_ > size) position_ = size;
}

// ---- ViewStream ----

int64_t ViewStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void ViewStream::Seek(int64_t position) {
  if (position < 0) throw platform::Error("Stream seek error");
  position_ = position;
}

void ViewStream::SetSize(int64_t) { throw platform::Error("Stream is read only"); }

// ---- FileStreamAdapter ----

FileStreamAdapter::FileStreamAdapter(std::string_view path, platform::OpenMode mode)
    : file_(platform::FileStream::Open(path, mode)) {}

FileStreamAdapter::FileStreamAdapter(std::unique_ptr<platform::FileStream> file)
    : file_(std::move(file)) {}

// ---- SinkStream ----

int64_t SinkStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // If the sink raises, the count below stays as it was before this block.
  sink_(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
  written_ += count;
  return count;
}

void SinkStream::Seek(int64_t position) {
  // Seeking to the current position is accepted so that callers which position before writing
  // still work.
  if (position != written_) throw platform::Error("Stream seek error");
}

void SinkStream::SetSize(int64_t size) {
  if (size != written_) throw platform::Error("Stream size error");
}

}  // namespace pck

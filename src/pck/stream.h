#pragma once

// Byte streams used by the engine and by its callers: an abstract seekable stream, an in-memory
// stream, a read-only view over caller memory, a file stream, and a write-only sink that hands
// every block to a callback (e.g. a hash or a network buffer).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

namespace pck {

class Stream {
 public:
  virtual ~Stream() = default;

  // Transfer up to `count` bytes at the position and advance it; the number transferred (short at
  // the end or on failure; 0 for a count of 0 or less).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;

  virtual int64_t Position() const = 0;
  // Raises platform::Error where the stream cannot seek.
  virtual void Seek(int64_t position) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t size) = 0;

  // Reads exactly `count` bytes or raises platform::Error("Stream read error").
  void ReadBuffer(void* buffer, int64_t count);
  // Writes all `count` bytes, repeating after a partial write, or raises
  // platform::Error("Stream write error").
  virtual void WriteBuffer(const void* buffer, int64_t count);
  // Copies exactly `count` bytes from `source`'s position into this stream in 64 KiB blocks;
  // raises "Stream read error" when the source ends early. The number copied.
  int64_t CopyFrom(Stream& source, int64_t count);
};

// A growable in-memory stream.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;  // past the end is allowed; a write fills with zeros
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear() {
    data_.clear();
    position_ = 0;
  }
  const std::string& data() const { return data_; }
  std::string TakeData() {
    position_ = 0;
    return std::move(data_);
  }

 private:
  std::string data_;
  int64_t position_ = 0;
};

// A read-only stream over memory owned by the caller (which must outlive it).
class ViewStream : public Stream {
 public:
  explicit ViewStream(std::string_view data) : data_(data) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t) override;  // raises

 private:
  std::string_view data_;
  int64_t position_ = 0;
};

// A stream over a platform file.
class FileStreamAdapter : public Stream {
 public:
  // Opens `path` (program path) in `mode`; raises platform::Error.
  FileStreamAdapter(std::string_view path, platform::OpenMode mode);
  explicit FileStreamAdapter(std::unique_ptr<platform::FileStream> file);

  int64_t Read(void* buffer, int64_t count) override { return file_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return file_->Write(buffer, count); }
  // As Stream's, with the system's reason (a full disk...) kept in the error it raises.
  void WriteBuffer(const void* buffer, int64_t count) override { file_->WriteAll(buffer, count); }
  int64_t Position() const override { return file_->Position(); }
  void Seek(int64_t position) override { file_->Seek(position); }
  int64_t Size() const override { return file_->Size(); }
  void SetSize(int64_t size) override { file_->SetSize(size); }
  void Flush() { file_->Flush(); }
  platform::FileStream& file() { return *file_; }

 private:
  std::unique_ptr<platform::FileStream> file_;
};

// A write-only stream that passes every written block to `sink` (which may raise to abort).
// Position and Size count the bytes written; it cannot seek or read.
class SinkStream : public Stream {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  explicit SinkStream(Sink sink) : sink_(std::move(sink)) {}

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Position() const override { return written_; }
  void Seek(int64_t position) override;  // raises unless it is the current position
  int64_t Size() const override { return written_; }
  void SetSize(int64_t size) override;  // raises unless it is the current size

 private:
  Sink sink_;
  int64_t written_ = 0;
};

}  // namespace pck

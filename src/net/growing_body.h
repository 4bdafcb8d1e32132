#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pck/stream.h"
#include "platform/file_stream.h"

namespace net {

// Raised to a step reading a body whose transfer ended without it (cut, stopped, dropped): what
// the step made of the body so far is to go.
struct BodyGone {};

// How far a transfer that writes its body into a file has got, for a step that reads the file
// meanwhile. Both sides hold it; the writer is the transfer pool's thread.
class BodyFeed {
 public:
  // The file holds the body's first `total` bytes.
  void Wrote(uint64_t total);
  // The transfer ended: `whole` when the body is complete (what was written last is all of it),
  // else it ended without it.
  void End(bool whole);

  uint64_t Written() const;
  bool Whole() const;
  // Waits until more than `than` bytes are written, or the body is whole; the bytes written.
  // Raises BodyGone once the transfer ended without the whole body.
  uint64_t WaitForMore(uint64_t than);
  // Waits for the transfer's end: true when the body came whole (never raises).
  bool AwaitEnd();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t written_ = 0;
  enum class State { kArriving, kWhole, kGone } state_ = State::kArriving;
};

// A body being written to `path`, read while it grows: a read waits for bytes still to come,
// gives 0 at the end of the whole body, and raises BodyGone once the transfer ended without it.
// The file is opened for reading at the first read, beside the writer.
class GrowingBody : public pck::Stream {
 public:
  GrowingBody(std::string path, std::shared_ptr<BodyFeed> feed)
      : path_(std::move(path)), feed_(std::move(feed)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;  // within what is written so far
  int64_t Size() const override { return static_cast<int64_t>(feed_->Written()); }
  void SetSize(int64_t size) override;  // raises: the body is the transfer's

  BodyFeed& feed() { return *feed_; }

 private:
  std::string path_;
  std::shared_ptr<BodyFeed> feed_;
  std::unique_ptr<platform::FileStream> file_;
  int64_t position_ = 0;
};

}  // namespace net

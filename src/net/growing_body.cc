#include "net/growing_body.h"

#include <algorithm>

#include "platform/error.h"

namespace net {

void BodyFeed::Wrote(uint64_t total) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = total;
  }
  cv_.notify_all();
}

void BodyFeed::End(bool whole) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::kArriving) state_ = whole ? State::kWhole : State::kGone;
  }
  cv_.notify_all();
}

uint64_t BodyFeed::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

bool BodyFeed::Whole() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kWhole;
}

uint64_t BodyFeed::WaitForMore(uint64_t than) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return state_ != State::kArriving || written_ > than; });
  if (state_ == State::kGone) throw BodyGone();
  return written_;
}

bool BodyFeed::AwaitEnd() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return state_ != State::kArriving; });
  return state_ == State::kWhole;
}

int64_t GrowingBody::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const uint64_t written = feed_->WaitForMore(static_cast<uint64_t>(position_));
  if (written <= static_cast<uint64_t>(position_)) return 0;  // the whole body has been read
  if (!file_) file_ = platform::FileStream::Open(path_, platform::OpenMode::kReadShared);
  if (file_->Position() != position_) file_->Seek(position_);
  const int64_t want = static_cast<int64_t>(
      std::min<uint64_t>(static_cast<uint64_t>(count), written - static_cast<uint64_t>(position_)));
  const int64_t n = file_->Read(buffer, want);
  // The writer said these bytes are there: a file that lacks them was changed under the transfer.
  if (n <= 0) throw platform::Error("Stream read error");
  position_ += n;
  return n;
}

void GrowingBody::Seek(int64_t position) {
  if (position < 0 || static_cast<uint64_t>(position) > feed_->Written()) {
    throw platform::Error("Stream seek error");
  }
  position_ = position;
}

void GrowingBody::SetSize(int64_t) { throw platform::Error("Stream write error"); }

}  // namespace net

#include "net/rate_limiter.h"

#include <algorithm>

namespace net {

RateLimiter::RateLimiter(uint64_t rate, uint64_t min_burst, uint64_t now_ms)
    : rate_(rate),
      burst_(std::max<int64_t>(static_cast<int64_t>(rate / 8), static_cast<int64_t>(min_burst))),
      refilled_at_(now_ms) {}

uint64_t RateLimiter::Clamp(uint64_t bytes) const { return !Limited() || tokens_ > 0 ? bytes : 0; }

void RateLimiter::Consume(uint64_t bytes) {
  if (Limited()) tokens_ -= static_cast<int64_t>(bytes);
}

void RateLimiter::Refill(uint64_t now_ms) {
  if (!Limited()) return;
  const int64_t rate = static_cast<int64_t>(rate_);
  tokens_ += static_cast<int64_t>(now_ms - refilled_at_) * rate / 1000;
  refilled_at_ = now_ms;
  tokens_ = std::min(tokens_, burst_);
}

int RateLimiter::WaitMs(int longest_ms) const {
  if (!Limited() || tokens_ > 0) return longest_ms;
  const int64_t owed_ms = -tokens_ * 1000 / static_cast<int64_t>(rate_) + 1;
  return static_cast<int>(std::clamp<int64_t>(owed_ms, 1, longest_ms));
}

}  // namespace net

#pragma once

#include <cstdint>

namespace net {

// A token bucket shared by the transfers of one pool: how many bytes may move now. It fills at
// `rate` bytes a second up to a short burst (an eighth of a second's worth, never less than
// `min_burst`, the largest piece a transfer is handed at once) and starts empty. A piece is taken
// whole or not at all (libcurl cannot take part of one): while the bucket holds anything a piece
// may move and may overdraw it, and the debt is repaid before the next. A rate of 0 is no limit.
// Not thread-safe: one thread (the pool's) uses it.
class RateLimiter {
 public:
  RateLimiter(uint64_t rate, uint64_t min_burst, uint64_t now_ms);

  bool Limited() const { return rate_ != 0; }
  // Of a piece of `bytes`, how many may move now: all of them or none.
  uint64_t Clamp(uint64_t bytes) const;
  // Counts `bytes` that moved.
  void Consume(uint64_t bytes);
  // Adds what the time since the last refill earned, up to the burst.
  void Refill(uint64_t now_ms);
  // How long to wait, at most `longest_ms`, before a refill lets a piece move again (at least 1
  // while the bucket owes; `longest_ms` when it does not or nothing is limited).
  int WaitMs(int longest_ms) const;

 private:
  uint64_t rate_;
  int64_t burst_;
  int64_t tokens_ = 0;  // bytes that may still move now (negative: owed)
  uint64_t refilled_at_;
};

}  // namespace net

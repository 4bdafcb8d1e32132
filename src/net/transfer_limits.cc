/*
 * Keeps one set of limits for the whole process and works out when a copy expands too far or a
 * transfer has stalled. Limits() hands out a copy made under the mutex, so later changes do not
 * reach it.
 */
#include "net/transfer_limits.h"

#include <algorithm>
#include <mutex>

namespace net {

namespace limits_in_force {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// The reference is unguarded: hold Mutex() for as long as it is used.
TransferLimits& Current() {
  static TransferLimits limits;
  return limits;
}

}  // namespace limits_in_force

TransferLimits Limits() {
  std::lock_guard<std::mutex> lock(limits_in_force::Mutex());
  return limits_in_force::Current();
}

void ResetTransferLimits() {
  std::lock_guard<std::mutex> lock(limits_in_force::Mutex());
  limits_in_force::Current() = TransferLimits();
}

uint64_t ExpansionLimit(uint64_t compressed) {
  const TransferLimits l = Limits();
  // Capped rather than wrapping round; by the defaults 1 MiB gives 128 MiB, and 1 KiB the 64 MiB
  // floor.
  const uint64_t by_ratio = l.expand_ratio != 0 && compressed > UINT64_MAX / l.expand_ratio
                                ? UINT64_MAX
                                : compressed * l.expand_ratio;
  return std::min(l.expand_cap, std::max(l.expand_floor, by_ratio));
}

void ProgressWatch::Start(uint64_t now, uint64_t timeout_ms, uint64_t rate_floor) {
  timeout_ms_ = timeout_ms;
  floor_ = rate_floor;
  last_count_ = 0;
  last_byte_ms_ = now;
  window_ms_ = now;
  window_count_ = 0;
}

bool ProgressWatch::Expired(uint64_t now, uint64_t count, bool held) {
  if (count != last_count_ || held) {
    last_count_ = count;
    last_byte_ms_ = now;
  }
  if (held) {
    // Held time restarts the rate window too, so a pause never counts as slowness.
    window_ms_ = now;
    window_count_ = count;
    return false;
  }
  if (timeout_ms_ == 0) return false;
  if (now - last_byte_ms_ > timeout_ms_) return true;
  const uint64_t span = now - window_ms_;
  if (span < timeout_ms_) return false;
  // A trickle keeps bytes coming but never the file: over a whole period it must reach the floor.
  const uint64_t got = count >= window_count_ ? count - window_count_ : 0;
  // Scaled by 1000 because span is in milliseconds: a floor of 256 over 30000 ms needs 7680 bytes.
  if (floor_ > 0 && got * 1000 < floor_ * span) return true;
  window_ms_ = now;
  window_count_ = count;
  return false;
}

}  // namespace net

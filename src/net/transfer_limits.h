#pragma once

// How much a server may send: the largest body of each kind of transfer, what a compressed copy
// may expand to, how much of a refused page is read, and the slowest rate a transfer may keep.
// Every bound is checked as bytes arrive, so a hostile or broken server costs at most that much
// memory, disk and time.

#include <cstdint>
#include <mutex>

namespace net {

struct TransferLimits {
  // A client file's compressed copy: an archive entry's sizes are 32 bits, and no loose file of
  // the client comes near that.
  uint64_t copy_body = uint64_t{4} << 30;
  // An update list or the full list, before it is hashed or read.
  uint64_t list_body = uint64_t{64} << 20;
  // What the lines of a list (the full list, or the update lists merged) may cost held in memory
  // (HeldListLineBytes): a real client's full list, 200,000 paths of up to 260 bytes, costs
  // 64 MiB.
  uint64_t list_held = uint64_t{80} << 20;
  // A launcher executable, and a detached signature set.
  uint64_t launcher_body = uint64_t{64} << 20;
  uint64_t signature_body = uint64_t{64} << 10;
  // The guild icon picture (PNG) and its index (text).
  uint64_t icon_picture_body = uint64_t{32} << 20;
  uint64_t icon_index_body = uint64_t{4} << 20;
  // The page of a refused status is read up to this and dropped.
  uint64_t refused_body = uint64_t{64} << 10;
  // A transfer that gets fewer bytes a second than this over a whole no-progress period ends.
  uint64_t rate_floor = 256;
  // A copy expands to at most max(expand_floor, compressed size * expand_ratio), and never to more
  // than expand_cap: deflate data that expands further is a bomb, not a client file.
  uint64_t expand_floor = uint64_t{64} << 20;
  uint64_t expand_ratio = 128;
  uint64_t expand_cap = uint64_t{4} << 30;
};

// The limits in force (the defaults above unless a test set others), and back to the defaults.
TransferLimits Limits();
void ResetTransferLimits();

namespace limits_in_force {
// What Limits() returns, guarded by Mutex(): the defaults in the programs; the test library sets
// others (SetTransferLimitsForTesting, transfer_limits_test_helper.h).
std::mutex& Mutex();
TransferLimits& Current();
}  // namespace limits_in_force

// The most a copy of `compressed` bytes may expand to.
uint64_t ExpansionLimit(uint64_t compressed);

// Watches a transfer's progress: it has expired when no byte arrived for the no-progress time,
// or when over a whole such period fewer bytes arrived than the rate floor asks. Time in
// milliseconds; a time-out of 0 never expires.
class ProgressWatch {
 public:
  void Start(uint64_t now, uint64_t timeout_ms, uint64_t rate_floor);
  // `count`: body bytes so far. `held`: the transfer is paused by this side (a rate limit), which
  // is no fault of the server's.
  bool Expired(uint64_t now, uint64_t count, bool held = false);

 private:
  uint64_t timeout_ms_ = 0;
  uint64_t floor_ = 0;
  uint64_t last_count_ = 0;
  uint64_t last_byte_ms_ = 0;
  uint64_t window_ms_ = 0;
  uint64_t window_count_ = 0;
};

}  // namespace net

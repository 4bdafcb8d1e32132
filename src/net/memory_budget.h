#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace net {

// The memory that bodies held by one pool may take in all. Bytes are counted before they are
// taken (so transfers starting together see each other's bodies) and leave the count when the
// holder lets them go; the count only grows through Add and TryAdd. Safe from any thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t Held() const { return held_; }
  // True when `bytes` more would stay within the limit.
  bool Fits(uint64_t bytes) const { return held_ + bytes <= limit_; }
  // Counts `bytes` when they fit; false (nothing counted) when they do not.
  bool TryAdd(uint64_t bytes);
  // Counts `bytes` whether or not they fit (a body announced before it arrives).
  void Add(uint64_t bytes) { held_ += bytes; }
  void Release(uint64_t bytes) { held_ -= bytes; }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> held_{0};
};

// Bytes of a body counted in a budget for as long as this one owner lives: however a result is
// handed over or thrown away, its bytes stop counting with it. Moving hands the bytes on.
class HeldBytes {
 public:
  HeldBytes() = default;
  // `bytes` are counted in `budget` already.
  HeldBytes(MemoryBudget& budget, uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
  HeldBytes(HeldBytes&& other) noexcept
      : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  HeldBytes& operator=(HeldBytes&& other) noexcept {
    if (this != &other) {
      Keep(0);
      budget_ = other.budget_;
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~HeldBytes() { Keep(0); }

  uint64_t bytes() const { return bytes_; }
  // Counts no more than `bytes` from now on (the body shrank, or went).
  void Keep(uint64_t bytes) {
    if (bytes >= bytes_) return;
    budget_->Release(bytes_ - bytes);
    bytes_ = bytes;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

}  // namespace net

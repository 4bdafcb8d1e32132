#include "pck/whole_inflate.h"

#include <atomic>
#include <mutex>
#include <vector>
namespace pck {

namespace {

std::atomic<uint64_t> g_budget_used{0};

constexpr size_t kPooledMax = size_t{4} << 20;
constexpr size_t kPoolIdleMax = size_t{8} << 20;
constexpr size_t kPooledMin = size_t{64} << 10;

struct Pool {
  std::mutex mutex;
  std::vector<std::pair<size_t, uint8_t*>> idle;  // capacity, memory
  size_t idle_bytes = 0;
};
// Never destroyed: a step given up may give its buffers back while the process ends.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

WholeBuffer::WholeBuffer(size_t size) {
  if (size <= kPooledMax) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    size_t best = pool.idle.size();
    for (size_t i = 0; i < pool.idle.size(); ++i) {
      if (pool.idle[i].first >= size &&
          (best == pool.idle.size() || pool.idle[i].first < pool.idle[best].first)) {
        best = i;
      }
    }
    if (best != pool.idle.size()) {
      capacity_ = pool.idle[best].first;
      data_ = pool.idle[best].second;
      pool.idle_bytes -= capacity_;
      pool.idle.erase(pool.idle.begin() + static_cast<std::ptrdiff_t>(best));
      return;
    }
    // Powers of two, so that buffers suit entries of similar sizes.
    capacity_ = kPooledMin;
    while (capacity_ < size) capacity_ *= 2;
  } else {
    capacity_ = size;
  }
  data_ = new uint8_t[capacity_];
}

WholeBuffer::~WholeBuffer() {
  if (capacity_ <= kPooledMax) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.idle_bytes + capacity_ <= kPoolIdleMax) {
      pool.idle.emplace_back(capacity_, data_);
      pool.idle_bytes += capacity_;
      return;
    }
  }
  delete[] data_;
}

WholeBufferGrant::WholeBufferGrant(uint64_t bytes) {
  if (bytes == 0 || bytes > kWholeBufferBudget) return;
  uint64_t used = g_budget_used.load();
  do {
    if (used + bytes > kWholeBufferBudget) return;
  } while (!g_budget_used.compare_exchange_weak(used, used + bytes));
  bytes_ = bytes;
}

WholeBufferGrant::~WholeBufferGrant() {
  if (bytes_ != 0) g_budget_used -= bytes_;
}

}  // namespace pck

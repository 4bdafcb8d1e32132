#include "pck/whole_inflate.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/pages.h"

namespace pck {

namespace {

constexpr size_t kGrain = size_t{64} << 10;      // capacities are multiples of this
constexpr size_t kFromSystem = size_t{1} << 20;  // larger buffers come from the system directly

struct Pool {
  std::mutex mutex;
  std::vector<std::pair<size_t, uint8_t*>> idle;  // capacity, memory
  size_t resident = 0;                            // in use and idle
};
// Never destroyed: a step given up may give its buffers back while the process ends.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void Release(size_t capacity, uint8_t* data) {
  if (capacity > kFromSystem) {
    platform::FreePages(data, capacity);
  } else {
    delete[] data;
  }
}

}  // namespace

WholeBuffer::WholeBuffer(size_t size) {
  const size_t want = (std::max<size_t>(size, 1) + kGrain - 1) / kGrain * kGrain;
  if (want > kWholeBufferBudget) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // The smallest kept buffer that fits and is not much larger than needed; else a new one while
  // the budget allows; else any kept buffer that fits; else kept buffers go, largest first.
  // Giving memory back costs a flush of every core's address cache, so it is the last resort.
  auto smallest_fit = [&](size_t most) {
    auto best = pool.idle.end();
    for (auto it = pool.idle.begin(); it != pool.idle.end(); ++it) {
      if (it->first >= want && it->first <= most &&
          (best == pool.idle.end() || it->first < best->first)) {
        best = it;
      }
    }
    return best;
  };
  auto best = smallest_fit(2 * want + kFromSystem);
  if (best == pool.idle.end() && pool.resident + want > kWholeBufferBudget) {
    best = smallest_fit(SIZE_MAX);
  }
  if (best != pool.idle.end()) {
    capacity_ = best->first;
    data_ = best->second;
    pool.idle.erase(best);
    return;
  }
  std::sort(pool.idle.begin(), pool.idle.end());
  while (pool.resident + want > kWholeBufferBudget && !pool.idle.empty()) {
    Release(pool.idle.back().first, pool.idle.back().second);
    pool.resident -= pool.idle.back().first;
    pool.idle.pop_back();
  }
  if (pool.resident + want > kWholeBufferBudget) return;
  data_ =
      want > kFromSystem ? static_cast<uint8_t*>(platform::AllocatePages(want)) : new uint8_t[want];
  capacity_ = want;
  pool.resident += want;
}

void ReleaseKeptWholeBuffers() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (const auto& [capacity, data] : pool.idle) {
    Release(capacity, data);
    pool.resident -= capacity;
  }
  pool.idle.clear();
}

WholeBuffer::~WholeBuffer() {
  if (data_ == nullptr) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.idle.emplace_back(capacity_, data_);
}

}  // namespace pck

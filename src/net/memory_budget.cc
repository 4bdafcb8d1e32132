#include "net/memory_budget.h"

namespace net {

bool MemoryBudget::TryAdd(uint64_t bytes) {
  uint64_t held = held_;
  do {
    if (held + bytes > limit_) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

}  // namespace net

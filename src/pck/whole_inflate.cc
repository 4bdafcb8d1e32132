#include "pck/whole_inflate.h"

#include <atomic>

namespace pck {

namespace {
std::atomic<uint64_t> g_budget_used{0};
}  // namespace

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

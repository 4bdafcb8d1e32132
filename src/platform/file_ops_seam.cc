// The test seam of the file operations, shared by every system's implementation.
#include <atomic>

#include "platform/file_ops_test_helper.h"

namespace platform {
namespace {

std::atomic<int64_t> g_operation_countdown{-1};

}  // namespace

void SetFileOperationFailureCountdown(int64_t operations) { g_operation_countdown = operations; }

bool InjectedOperationFailure() {
  int64_t left = g_operation_countdown.load();
  while (left >= 0) {
    if (left == 0) return true;
    if (g_operation_countdown.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace platform

/*
 * Replaces the shared limits under their mutex; copies already taken stay unchanged.
 */
#include "net/transfer_limits_test_helper.h"

#include <mutex>

namespace net {

void SetTransferLimitsForTesting(const TransferLimits& limits) {
  std::lock_guard<std::mutex> lock(limits_in_force::Mutex());
  limits_in_force::Current() = limits;
}

}  // namespace net

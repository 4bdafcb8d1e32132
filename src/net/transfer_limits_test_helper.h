#pragma once

#include "net/transfer_limits.h"

namespace update {

// Test knob: the limits every transfer uses from now on (small ones keep tests fast). Reset by
// ResetUpdateState.
void SetTransferLimitsForTesting(const TransferLimits& limits);

}  // namespace update

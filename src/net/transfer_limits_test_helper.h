#pragma once

#include "net/transfer_limits.h"

namespace net {

// Test knob: the limits every transfer uses from now on (small ones keep tests fast). Reset by
// ResetTransportState.
void SetTransferLimitsForTesting(const TransferLimits& limits);

}  // namespace net

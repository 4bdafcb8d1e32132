#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace pck {

// Test knobs of entry expansion (entry_codec.h).

// The watchdog period (7,000 ms by default).
void SetWatchdogPeriodForTesting(std::chrono::milliseconds period);
// Entries that expand to at most `bytes` may be inflated whole, in one watched step (64 MiB by
// default); 0 streams every entry through zlib.
void SetWholeInflateLimitForTesting(uint64_t bytes);
// When set, every inflate step first calls this hook on the pool thread (e.g. to block and
// simulate a hung step). The hook gets the step's cancellation flag.
void SetStepHookForTesting(std::function<void(const std::atomic<bool>& cancel)> hook);

}  // namespace pck

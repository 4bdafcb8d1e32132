#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds from an arbitrary start, monotonic.
uint64_t TickCount();

// Seconds since 1970-01-01 UTC.
int64_t UnixTimeNow();

// The local date and time as the user's short date, a blank and the long time.
std::string LocalTimeStamp();

void SleepMs(uint32_t ms);

}  // namespace platform

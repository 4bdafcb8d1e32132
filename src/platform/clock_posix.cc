#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {

uint64_t TickCount() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int64_t UnixTimeNow() { return static_cast<int64_t>(::time(nullptr)); }

std::string LocalTimeStamp() {
  time_t now = ::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[128];
  // %x and %X are the locale's date and time forms (the front ends set the user's locale).
  size_t n = strftime(buf, sizeof buf, "%x %X", &local);
  return std::string(buf, n);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform

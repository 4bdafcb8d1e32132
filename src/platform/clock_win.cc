/*
 * Clock functions on Win32 and the C++ runtime; LocalTimeStamp reads the clock once, so its date
 * and time cannot fall on different sides of midnight.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

#include "platform/win32.h"

namespace platform {

uint64_t TickCount() { return GetTickCount64(); }

int64_t UnixTimeNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string LocalTimeStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The user's short date and long time, as the system formats them.
  wchar_t date[128];
  wchar_t time[128];
  int nd =
      GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128, nullptr);
  int nt = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128);
  // Both counts include the terminating null, so 9 means 8 characters; 0 means failure and gives
  // an empty string.
  if (nd <= 0 || nt <= 0) return {};
  return win::Utf8(std::wstring_view(date, static_cast<size_t>(nd - 1))) + " " +
         win::Utf8(std::wstring_view(time, static_cast<size_t>(nt - 1)));
}

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace platform

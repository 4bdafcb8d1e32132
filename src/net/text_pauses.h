#pragma once

// The two pauses of the text downloads: how long one attempt of DownloadText may take, and how
// long a failed text download's message stays on screen before the retry dialog covers it. The
// programs keep the defaults; tests shorten them (downloads_test_helper.h, test library only).

#include <atomic>
#include <cstdint>

namespace net::text_pauses {

inline constexpr int64_t kWatchdogMs = 5000;
inline constexpr int64_t kErrorPauseMs = 1000;

extern std::atomic<int64_t> g_watchdog_ms;     // defined beside DownloadText
extern std::atomic<int64_t> g_error_pause_ms;  // defined beside TDownloadIFileNewThread

}  // namespace net::text_pauses

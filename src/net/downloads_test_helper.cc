#include "net/downloads_test_helper.h"

#include "net/text_pauses.h"

namespace net {

void SetTextWatchdogForTesting(std::chrono::milliseconds period) {
  text_pauses::g_watchdog_ms = period.count();
}

void SetTextErrorPauseForTesting(std::chrono::milliseconds pause) {
  text_pauses::g_error_pause_ms = pause.count();
}

}  // namespace net

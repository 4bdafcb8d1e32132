#include "platform/interrupt.h"

#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace platform {
namespace {

// In a child process: the first interrupt is only noted (and sets the stop flag), so the program
// goes on; the second ends it as the system's default does.
TEST(InterruptTest, TheFirstIsNotedAndTheSecondEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    std::atomic<bool> stop{false};
    CatchInterrupts(&stop);
    if (Interrupted() || stop) std::exit(3);
    RaiseInterruptForTesting();
    if (!Interrupted() || !stop) std::exit(4);
    std::fputs("noted once\n", stderr);
    std::fflush(stderr);
    RaiseInterruptForTesting();
    std::exit(5);
  };
#ifdef _WIN32
  // STATUS_CONTROL_C_EXIT, the default handler's exit code.
  EXPECT_EXIT(
      child(), [](int code) { return static_cast<unsigned>(code) == 0xC000013Au; }, "noted once");
#else
  EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGINT), "noted once");
#endif
}

}  // namespace
}  // namespace platform

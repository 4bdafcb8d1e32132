#include "platform/dispatcher.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/task.h"

namespace platform {
namespace {

TEST(DispatcherTest, WorkersRunCallsOnTheMainThreadAndWait) {
  SetMainThread();
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  int order = 0;
  std::thread worker([&] {
    RunOnMainThread([&] {
      ran_on = std::this_thread::get_id();
      order = 1;
    });
    order = 2;  // only after the call ran
    try {
      RunOnMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) == "boom") order = 3;
    }
    // The main loop pumps until this is set; joining without pumping would leave the worker stuck
    // in RunOnMainThread.
    done = true;
    WakeMainThread();
  });
  while (!done) PumpAndWait();
  worker.join();
  EXPECT_EQ(ran_on, main_id);
  EXPECT_EQ(order, 3);
}

TEST(DispatcherTest, FrontEndPumpRunsWhileWaiting) {
  SetMainThread();
  int pumped = 0;
  SetFrontEndPump([&] { ++pumped; });
  PumpMainThread();
  // The pump captures a local by reference, so it must not stay installed after this test.
  SetFrontEndPump(nullptr);
  EXPECT_EQ(pumped, 1);
}

TEST(PoolTaskTest, WaitTimesOutAndAnAbandonedTaskKeepsItsState) {
  auto buffer = std::make_shared<std::string>("kept alive");
  std::weak_ptr<std::string> watch = buffer;
  std::atomic<bool> release{false};
  std::atomic<bool> saw_text{false};
  auto task = PoolTask::Run([buffer, &release, &saw_text](const std::atomic<bool>& cancel) {
    while (!release && !cancel) std::this_thread::yield();
    saw_text = *buffer == "kept alive";
  });
  buffer.reset();
  // release is never set, so the task is still spinning and the wait runs out.
  EXPECT_FALSE(task->Wait(std::chrono::milliseconds(20)));
  EXPECT_FALSE(watch.expired());  // the task still owns what it captured
  task->Cancel();
  EXPECT_TRUE(task->Wait(std::chrono::seconds(5)));
  EXPECT_TRUE(saw_text);
  // The task's copy may go slightly after Wait returns, so this yields up to 1000 times before
  // checking.
  for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::yield();
  EXPECT_TRUE(watch.expired());
}

// The dispatcher outlives the program's end: a worker left running (an abandoned transfer) may
// still wake the main thread while the process exits, so nothing of it is destroyed then. Seen in
// a child process through the front end's pump, which the dispatcher holds: were the dispatcher
// destroyed at exit, so would the pump be, and its guard would end the child with 7.
TEST(DispatcherTest, OutlivesTheProgramsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    struct Guard {
      ~Guard() { std::_Exit(7); }
    };
    auto guard = std::make_shared<Guard>();
    SetFrontEndPump([guard] {});
    guard.reset();
    std::thread([] {
      for (;;) WakeMainThread();
    }).detach();
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform

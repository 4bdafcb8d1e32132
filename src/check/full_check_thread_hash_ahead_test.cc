// The check engine with files hashed ahead on worker threads: the same reports, in the same
// order, as without; workers kept busy behind a long file; a stop that ends them at once; the
// inflation watchdog still asking.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "check/full_check_thread.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/entry_codec_test_helper.h"
#include "pck/test_archive_builder.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;

using test::Line;

std::string Content(int i, size_t size = 3000) {
  return pck_test::Compressible(size, static_cast<uint32_t>(i + 1));
}

class CheckAheadTest : public test::CheckClientTest {
 protected:
  void TearDown() override {
    pck::SetStepHookForTesting(nullptr);
    pck::SetWatchdogPeriodForTesting(std::chrono::milliseconds(7000));
    pck::SetWholeInflateLimitForTesting(uint64_t{64} << 20);
    CheckClientTest::TearDown();
  }
};

// A client of archive entries and loose files, some right, some damaged, wrong or missing, is
// checked with no worker and with two: every message, in order, and every fetch are the same.
TEST_F(CheckAheadTest, ReportsAndFetchesAreTheSameWithAndWithoutWorkers) {
  constexpr int kLines = 120;
  std::vector<std::string> list;
  for (int i = 0; i < kLines; ++i) {
    const std::string name =
        i % 2 ? "models\\m" + std::to_string(i) + ".txt" : "data\\f" + std::to_string(i) + ".txt";
    list.push_back(Line(name, Content(i)));
    Publish(name, Content(i));
  }
  auto make_client = [&] {
    pck_test::ArchiveBuilder b;
    std::vector<std::pair<size_t, uint32_t>> damage;  // offset and stored length
    for (int i = 1; i < kLines; i += 2) {
      const std::string name = "models\\m" + std::to_string(i) + ".txt";
      if (i % 23 == 0) continue;                                       // missing
      const std::string content = i % 17 == 0 ? "stale" : Content(i);  // wrong
      const pck_test::BuildEntry& e = b.AddFile(name, content);
      if (i % 13 == 0) damage.emplace_back(e.offset, e.stored);  // cannot be read
    }
    std::string bytes = b.Build();
    for (auto [offset, stored] : damage) bytes[offset + stored / 2] ^= 0x55;
    dir_.WriteFile("element/models.pck", bytes);
    std::filesystem::remove_all(dir_.Child("element/data"));
    for (int i = 0; i < kLines; i += 2) {
      if (i % 22 == 0) continue;  // missing
      dir_.WriteFile("element/data/f" + std::to_string(i) + ".txt",
                     i % 14 == 0 ? "stale" : Content(i));
    }
  };
  std::vector<std::string> logs;
  std::vector<size_t> fetches;
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    make_client();
    SetHashAheadWorkers(workers);
    ui_.fragments.clear();
    const size_t before = server_.Requests().size();
    EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
    fetches.push_back(server_.Requests().size() - before);
    std::string log;
    for (const auto& f : ui_.fragments) {
      if (f.colour != shell::kAmber) log += (f.new_line ? "\n" : "") + f.text;  // not the time
    }
    logs.push_back(log);
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(fetches[0], fetches[1]);
  EXPECT_NE(logs[1].find("Ошибка чтения файла из архива models\\m13.txt"), std::string::npos)
      << logs[1];
  // Each damaged entry is reported once, where its line is, before the lines after it.
  EXPECT_LT(logs[1].find("m13.txt"), logs[1].find("m39.txt"));
  // Every file is right afterwards: a second check fetches nothing.
  const size_t before = server_.Requests().size();
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_EQ(server_.Requests().size(), before);
}

// While one worker is held on a long file, the other goes on hashing lines further on than one
// batch of queued lines, because the engine, waiting for the long one, keeps the queue filled.
TEST_F(CheckAheadTest, ALongFileDoesNotLeaveTheOtherWorkerIdle) {
  constexpr int kLines = 200;
  pck_test::ArchiveBuilder b;
  std::vector<std::string> list;
  for (int i = 0; i < kLines; ++i) {
    const std::string name = "models\\m" + std::to_string(i) + ".txt";
    b.AddFile(name, Content(i));
    list.push_back(Line(name, Content(i)));
  }
  dir_.WriteFile("element/models.pck", b.Build());
  SetHashAheadWorkers(2);
  // The first step opens the archive (the engine's own line); the second one, on a worker, is
  // held until the others have hashed well beyond one queue's worth of lines.
  const int wanted = static_cast<int>(kAheadLines) * 2 + 10;
  auto steps = std::make_shared<std::atomic<int>>(0);
  auto held_until = std::make_shared<std::atomic<int>>(-1);
  pck::SetStepHookForTesting([steps, held_until](const std::atomic<bool>&) {
    const int n = ++*steps;
    if (n != 2) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (*steps < n + wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *held_until = steps->load() - n;
  });
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_GE(*held_until, wanted);
  EXPECT_FALSE(ui_.LogContains("Ошибка")) << ui_.LogText();
  EXPECT_EQ(server_.Requests().size(), 0u);
}

// A stop while workers hash large entries ends the run without waiting for them to finish.
TEST_F(CheckAheadTest, AStopEndsTheWorkersAtOnce) {
  pck::SetWholeInflateLimitForTesting(0);  // streamed: a step per 256 KiB
  constexpr int kLines = 4;
  const std::string content = pck_test::Repetitive(size_t{8} << 20);
  pck_test::ArchiveBuilder b;
  std::vector<std::string> list;
  for (int i = 0; i < kLines; ++i) {
    const std::string name = "models\\big" + std::to_string(i) + ".bin";
    b.AddFile(name, content);
    list.push_back(Line(name, content));
  }
  dir_.WriteFile("element/models.pck", b.Build());
  SetHashAheadWorkers(2);
  // Steps are slowed down; once the workers are well into their entries, the user stops. After
  // the stop each step takes long, so that the steps counted after it measure how soon the
  // workers see the stop, not how busy the machine is.
  auto steps = std::make_shared<std::atomic<int>>(0);
  auto steps_at_stop = std::make_shared<std::atomic<int>>(0);
  pck::SetStepHookForTesting([steps, steps_at_stop](const std::atomic<bool>&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(*steps_at_stop != 0 ? 50 : 2));
    if (++*steps == 40) {
      *steps_at_stop = steps->load();
      App().StopRequested = true;
    }
  });
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kStopped);
  pck::SetStepHookForTesting(nullptr);
  // Each entry takes 32 steps; workers that finished theirs would add dozens more.
  EXPECT_LE(*steps - *steps_at_stop, 12) << *steps;
  EXPECT_TRUE(ui_.LogContains("отменено")) << ui_.LogText();
  App().StopRequested = false;
}

// A step that hangs while workers hash ahead still meets the watchdog: the question is asked,
// and a Yes makes the line report the entry as unreadable and fetch it.
TEST_F(CheckAheadTest, TheWatchdogStillAsksAboutAHungStep) {
  pck_test::ArchiveBuilder b;
  std::vector<std::string> list;
  // The first entry is stored as it is: reading it takes no inflate step, so it is sound
  // whichever worker starts first. The others are compressed, and each of their steps hangs.
  for (int i = 0; i < 4; ++i) {
    const std::string name = "models\\m" + std::to_string(i) + ".txt";
    b.AddFile(name, Content(i), /*compress=*/i != 0);
    list.push_back(Line(name, Content(i)));
    Publish(name, Content(i));
  }
  dir_.WriteFile("element/models.pck", b.Build());
  SetHashAheadWorkers(2);
  pck::SetWatchdogPeriodForTesting(std::chrono::milliseconds(20));
  // Every step hangs until it is given up.
  pck::SetStepHookForTesting([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ui_.default_confirm = true;
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  pck::SetStepHookForTesting(nullptr);
  ASSERT_FALSE(ui_.questions.empty());
  EXPECT_EQ(ui_.questions[0].text,
            "Seems like thread with unpacking file has been hanged, skip this file?");
  EXPECT_FALSE(ui_.LogContains("models\\m0.txt")) << ui_.LogText();
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(ui_.LogContains("models\\m" + std::to_string(i) + ".txt")) << ui_.LogText();
  }
  EXPECT_TRUE(ui_.LogContains("Ошибка чтения файла из архива")) << ui_.LogText();
}

}  // namespace
}  // namespace verify

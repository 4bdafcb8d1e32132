#include "shell/messages.h"

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"

namespace shell {
namespace {

TEST(MessagesTest, ShowVersionStatusFillsTheTemplate) {
  ResetAppState();
  testing_util::RecordingUi ui;
  ShowVersionStatus();
  App().CurrentVersion = 57;
  ShowVersionStatus();
  ASSERT_EQ(ui.status_texts.size(), 2u);
  EXPECT_EQ(ui.status_texts[0], "Версии: лаунчер - 3, обновление - 1");
  EXPECT_EQ(ui.status_texts[1], "Версии: лаунчер - 3, обновление - 57");
  ResetAppState();
}

TEST(MessagesTest, AnotherKindOfStatusLabelMakesStatusOperationsDoNothing) {
  testing_util::RecordingUi ui;
  ui.has_status_label = false;
  SetStatusText("x");
  SetStatusVisible(false);
  ShowVersionStatus();
  EXPECT_TRUE(ui.status_texts.empty());
  // The recorder still holds its initial true, which shows that SetStatusVisible(false) never
  // reached it.
  EXPECT_TRUE(ui.status_visible);
}

TEST(MessagesTest, WorkersReachTheLogThroughTheMainThread) {
  testing_util::RecordingUi ui;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    LogMessage("Проверка обновлений...", kLightOrange, kPlain, true);
    LogMessage("готово", kGreen);
    // Set before the wake-up, so the main loop sees it when it wakes. That loop must pump before
    // the join: the worker's log calls need the main thread to run them.
    done = true;
    platform::WakeMainThread();
  });
  while (!done) platform::PumpAndWait();
  worker.join();
  ASSERT_EQ(ui.fragments.size(), 2u);
  EXPECT_TRUE(ui.fragments[0].new_line);
  EXPECT_EQ(ui.fragments[0].colour, kLightOrange);
  EXPECT_FALSE(ui.fragments[1].new_line);
  EXPECT_EQ(ui.LogText(), "\nПроверка обновлений...готово");
}

TEST(MessagesTest, ProgressCountsAreScaledToThirtyTwoBits) {
  struct Case {
    int64_t position, maximum;
  };
  const int64_t kLimit = std::numeric_limits<int32_t>::max();
  // The cases cover values that already fit, the exact limit, values that need shifting and
  // positions outside the range. For 2^40 of 2^41 the shift is 11, giving 2^29 of 2^30.
  for (Case c : {Case{5, 10}, Case{int64_t{3} << 30, int64_t{6} << 30}, Case{kLimit, kLimit},
                 Case{int64_t{1} << 40, int64_t{1} << 41}, Case{-1, 100}, Case{200, 100}}) {
    int32_t p, m;
    ScaleProgress(c.position, c.maximum, &p, &m);
    EXPECT_GE(p, 0);
    EXPECT_LE(p, m);
    // Clamping changes the ratio of out-of-range pairs, so -1 of 100 and 200 of 100 are held only
    // to the bounds above.
    if (c.maximum > 0 && c.position >= 0 && c.position <= c.maximum) {
      EXPECT_NEAR(static_cast<double>(p) / m, static_cast<double>(c.position) / c.maximum, 1e-6);
    }
  }
}

TEST(MessagesTest, FormatAndConfirm) {
  EXPECT_EQ(Format("%u из %u", 3u, 17u), "3 из 17");
  testing_util::RecordingUi ui;
  ui.confirm_answers = {false};
  EXPECT_FALSE(Confirm("Вы действительно хотите остановить текущую операцию?"));
  // The single prepared answer was used by the first question; the recorder answers true once the
  // list is empty.
  EXPECT_TRUE(Confirm("again", ConfirmButtons::kYesNo));
  ASSERT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(ui.questions[1].buttons, ConfirmButtons::kYesNo);
}

// A message written whole (why a transfer failed) is never continued: the next attempt's
// "ошибка" goes on a line of its own instead of being glued to the message.
TEST(MessagesTest, NothingContinuesALineWrittenWhole) {
  testing_util::RecordingUi ui;
  LogMessage("Проверка обновлений...", kLightOrange, kPlain, true);
  LogMessage("ошибка", kRed);
  LogWholeLine("Не удалось подключиться к серверу 127.0.0.1:23481", kWhite);
  LogMessage("ошибка", kRed);  // the next attempt's
  LogWholeLine("Не удалось подключиться к серверу 127.0.0.1:23481", kWhite);
  LogMessage("Продолжаем проверку...", kWhite, kPlain, true);
  LogMessage("отменено", kRed);  // continues an ordinary line as before
  EXPECT_EQ(ui.LogText(),
            "\nПроверка обновлений...ошибка\nНе удалось подключиться к серверу 127.0.0.1:23481"
            "\nошибка\nНе удалось подключиться к серверу 127.0.0.1:23481"
            "\nПродолжаем проверку...отменено");
  ASSERT_EQ(ui.fragments.size(), 7u);
  EXPECT_TRUE(ui.fragments[2].new_line);
  EXPECT_TRUE(ui.fragments[3].new_line);
  EXPECT_FALSE(ui.fragments[6].new_line);
}

TEST(MessagesTest, ANewPanelHasNoLineToEnd) {
  testing_util::RecordingUi first;
  LogWholeLine("message", kWhite);
  testing_util::RecordingUi second;  // installs itself as the ui port
  LogMessage("ошибка", kRed);
  ASSERT_EQ(second.fragments.size(), 1u);
  EXPECT_FALSE(second.fragments[0].new_line);
}

}  // namespace
}  // namespace shell

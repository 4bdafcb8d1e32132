#include "update/engine_reporter.h"

#include <gtest/gtest.h>

#include "testing/recording_ui.h"

namespace update {
namespace {

// The engine's reports reach the ui port as the window has always shown them.
TEST(UiEngineReporterTest, ShowsTheEnginesReportsThroughTheUiPort) {
  testing_util::RecordingUi ui;
  pck::EngineReporter& reporter = LauncherReporter();
  reporter.Progress(3, 10);
  reporter.Status("3 из 10");
  EXPECT_EQ(ui.progress_position, 3);
  EXPECT_EQ(ui.progress_maximum, 10);
  EXPECT_EQ(ui.status_texts, std::vector<std::string>{"3 из 10"});

  reporter.ErrorLine("Add.broken");
  ASSERT_EQ(ui.fragments.size(), 1u);
  EXPECT_EQ(ui.fragments[0].text, "Add.broken");
  EXPECT_TRUE(ui.fragments[0].colour == shell::kRed);
  EXPECT_EQ(ui.fragments[0].style, shell::kPlain);
  EXPECT_TRUE(ui.fragments[0].new_line);

  ui.confirm_answers = {false, true};
  EXPECT_FALSE(reporter.SkipHungStep("hung?"));
  EXPECT_TRUE(reporter.SkipHungStep("hung?"));
  ASSERT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(ui.questions[0].text, "hung?");
  EXPECT_EQ(ui.questions[0].buttons, shell::ConfirmButtons::kYesNo);

  // Progress beyond 32-bit counts keeps its ratio, as the progress bar needs.
  reporter.Progress(int64_t{3} << 40, int64_t{4} << 40);
  EXPECT_EQ(int64_t{ui.progress_position} * 4, int64_t{ui.progress_maximum} * 3);
}

}  // namespace
}  // namespace update

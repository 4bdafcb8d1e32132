// A check run given what it needs: its configuration, read before it starts, and a reporter that
// shows and asks everything; the engine thread reads no program-wide settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/check_engine.h"
#include "check/check_reporter.h"
#include "check/check_run_config.h"
#include "check/client_test_helper.h"
#include "check/run_outcome.h"
#include "net/http_client.h"
#include "pck/format.h"
#include "pck/table_reader.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/server_list.h"

namespace verify {
namespace {

using test::Line;

// Records what a run shows and answers its questions from the test.
class RecordingReporter final : public CheckReporter {
 public:
  std::string log;  // fragments joined, "\n" before each that starts a line
  std::vector<std::string> statuses;
  std::vector<std::string> questions;
  std::vector<std::string> retries;
  bool answer = false;
  bool line_ended = false;  // the last line was written whole
  // The retry dialog's answer and the server it leaves chosen; none: no retry.
  std::function<bool(std::string& server)> on_retry;

  void Log(const std::string& text, shell::Rgb, bool new_line) override {
    if (new_line || std::exchange(line_ended, false)) log += '\n';
    log += text;
  }
  void LogWholeLine(const std::string& text, shell::Rgb) override {
    log += '\n' + text;
    line_ended = true;
  }
  void Status(const std::string& text) override { statuses.push_back(text); }
  void StatusVisible(bool) override {}
  void ShowVersion() override {}
  void Progress(int64_t, int64_t) override {}
  void Taskbar(shell::TaskbarState, int64_t, int64_t) override {}
  void StopVisible(bool) override {}
  void StopEnabled(bool) override {}
  bool Ask(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  bool AskRetry(const std::string& text, std::string& server) override {
    retries.push_back(text);
    return on_retry && on_retry(server);
  }
};

class CheckRunTest : public test::CheckClientTest {
 protected:
  // Nothing of the run reached the ui port: the reporter had all of it.
  void ExpectNothingOnTheUiPort() {
    EXPECT_TRUE(ui_.fragments.empty()) << ui_.LogText();
    EXPECT_TRUE(ui_.status_texts.empty()) << ui_.status_texts.front();
    EXPECT_TRUE(ui_.questions.empty()) << ui_.questions.front().text;
    EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  }
  std::vector<std::string> ArchiveNames(const std::string& archive) {
    pck::atableentry table;
    EXPECT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\" + archive + ".pck", table,
                                   std::nullopt));
    std::vector<std::string> names;
    for (const auto& e : table) names.push_back(e.PathUtf8());
    return names;
  }

  RecordingReporter reporter_;
  RunOutcome outcome_;
};

// Once the configuration is read, the program-wide archive table and the server list may change
// under the run: it works with the table and the server it was given.
TEST_F(CheckRunTest, TheRunWorksWithTheTableAndServerOfItsConfig) {
  const std::vector<std::string> list = {Line("models\\a.txt", "A"), Line("b.txt", "B")};
  Publish("models\\a.txt", "A");
  Publish("b.txt", "B");
  const std::vector<update::PckTemplate> table = {{"models", "models\\", ""}};
  CheckRunConfig config = ReadCheckRunConfig(kUpdateFinalMsg, &list, "");
  config.archives = &table;
  update::Updater().ArchiveTemplates.clear();
  shell::Servers().UpdateServerUrl = "http://127.0.0.1:9/";  // nothing answers there

  EXPECT_EQ(RunCheckEngine(config, reporter_, outcome_), RunResult::kCompleted) << reporter_.log;
  EXPECT_EQ(ArchiveNames("models"), std::vector<std::string>{"models\\a.txt"});
  EXPECT_FALSE(platform::FileExists(dir_.Child("element/models/a.txt")));
  EXPECT_EQ(dir_.ReadFile("element/b.txt"), "B");
  EXPECT_NE(reporter_.log.find(std::string("\n") + kUpdateFinalMsg), std::string::npos)
      << reporter_.log;
  EXPECT_FALSE(reporter_.statuses.empty());
  ExpectNothingOnTheUiPort();
}

// The resume question is the reporter's; its answer decides where the walk starts, and the run
// leaves the resume point it reached.
TEST_F(CheckRunTest, TheResumeQuestionGoesThroughTheReporter) {
  const std::vector<std::string> list = {Line("first.txt", "1"), Line("second.txt", "2")};
  Publish("first.txt", "1");
  Publish("second.txt", "2");
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume);
    platform::DeleteFile(dir_.Child("element/first.txt"));
    platform::DeleteFile(dir_.Child("element/second.txt"));
    CheckRunConfig config = ReadCheckRunConfig(kCheckFinalMsg, &list, "");
    config.resume_index = 1;
    config.resume_list = ResumeListIdentity(kCheckFinalMsg, list);
    reporter_.questions.clear();
    reporter_.answer = resume;
    RunOutcome outcome;
    EXPECT_EQ(RunCheckEngine(config, reporter_, outcome), RunResult::kCompleted) << reporter_.log;
    ASSERT_EQ(reporter_.questions.size(), 1u);
    EXPECT_EQ(reporter_.questions[0], "Продолжить проверку с места остановки?");
    EXPECT_EQ(platform::FileExists(dir_.Child("element/first.txt")), !resume);
    EXPECT_EQ(dir_.ReadFile("element/second.txt"), "2");
    EXPECT_EQ(Checks().CheckResumeIndex, 0u);  // went through the list
    EXPECT_EQ(Checks().CheckResumeList, "");
  }
  ExpectNothingOnTheUiPort();
}

// A failed transfer is offered for retry through the reporter; the transfers that follow go to
// the server the answer leaves chosen.
TEST_F(CheckRunTest, ARetryMovesTheTransfersToTheServerItNames) {
  testing_util::HttpTestServer other;
  const std::vector<std::string> list = {Line("b.txt", "B")};
  test::Publish(other, "b.txt", "B");  // the run's own server does not have it
  reporter_.on_retry = [&](std::string& server) {
    server = other.BaseUrl();
    return reporter_.retries.size() == 1;  // once only: a second failure ends the run
  };
  EXPECT_EQ(RunCheckEngine(ReadCheckRunConfig(kUpdateFinalMsg, &list, ""), reporter_, outcome_),
            RunResult::kCompleted)
      << reporter_.log;
  ASSERT_EQ(reporter_.retries.size(), 1u);
  EXPECT_NE(reporter_.retries[0].find("b.txt"), std::string::npos) << reporter_.retries[0];
  EXPECT_EQ(dir_.ReadFile("element/b.txt"), "B");
  EXPECT_EQ(other.RequestCount(test::RemotePath("b.txt")), 1u);
  ExpectNothingOnTheUiPort();
  net::IdHTTP().Disconnect();
}

// Opening an archive takes a while on a large table: the status line says which archive is read,
// through the reporter like the rest of the run.
TEST_F(CheckRunTest, TheArchiveBeingReadIsShownThroughTheReporter) {
  const std::vector<std::string> list = {Line("models\\a.txt", "A")};
  Publish("models\\a.txt", "A");
  EXPECT_EQ(RunCheckEngine(ReadCheckRunConfig(kUpdateFinalMsg, &list, ""), reporter_, outcome_),
            RunResult::kCompleted)
      << reporter_.log;
  EXPECT_THAT(reporter_.statuses, ::testing::Contains("Чтение архива models.pck..."));
  ExpectNothingOnTheUiPort();
}

// A fetched copy that fails its check is offered for retry through the reporter; declined, the
// run stops with the file not stored.
TEST_F(CheckRunTest, ADeclinedRetryOfAWrongCopyStopsTheRun) {
  const std::vector<std::string> list = {Line("b.txt", "B")};
  Publish("b.txt", "not B");
  EXPECT_EQ(RunCheckEngine(ReadCheckRunConfig(kUpdateFinalMsg, &list, ""), reporter_, outcome_),
            RunResult::kStopped)
      << reporter_.log;
  ASSERT_EQ(reporter_.retries.size(), 1u);
  EXPECT_NE(reporter_.retries[0].find("b.txt\r\nКонтрольная сумма файла не совпадает"),
            std::string::npos)
      << reporter_.retries[0];
  EXPECT_FALSE(platform::FileExists(dir_.Child("element/b.txt")));
  ExpectNothingOnTheUiPort();
}

}  // namespace
}  // namespace verify

/*
 * Checks that the session's reset and description agree: a changed value must show in
 * DescribeSession, and ResetSession must bring the text back to that of a fresh start. The fixture
 * takes that fresh text after a reset, each test changes some global state, and the comparison is
 * made on the whole text. Further tests run the session listener by hand and catch the failures it
 * raises, to see that it reports a leftover change and stays silent after a proper clean-up.
 */
#include "app/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "check/check_engine.h"
#include "check/check_engine_test_helper.h"
#include "pck/engine_state.h"
#include "pck/format.h"
#include "pck/whole_inflate.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/recording_ui.h"
#include "testing/session_listener.h"
#include "update/archive_templates.h"
#include "update/download_workers.h"
#include "update/downloads_test_helper.h"
#include "update/game_launch.h"
#include "update/game_launch_test_helper.h"
#include "update/http_client.h"
#include "update/http_client_test_helper.h"
#include "update/self_update_test_helper.h"
#include "update/update_state.h"

namespace verify {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Resets on both sides of each test, so that neither an earlier test's leftovers nor this one's
// changes reach another test.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSession();
    // Taken after the reset, as the baseline must not hold anything from before this test.
    fresh_ = DescribeSession();
  }
  void TearDown() override { ResetSession(); }

  std::string fresh_;
};

// One row of the table below: a change to global state and the text it must produce. The text is
// matched as a substring of the changed lines, so it may stop before the line's end.
struct Change {
  const char* line;  // the start of the line that must show the change
  std::function<void()> make;
};

// Each value a test may leave behind shows in the description and is put back by ResetSession.
TEST_F(SessionTest, EveryChangeIsDescribedAndReset) {
  // Each row must set something other than the fresh value. A row that set the default again would
  // produce no changed line, and the substring check would fail.
  const Change changes[] = {
      {"shell.LauncherDir=C:\\game\\", [] { shell::App().LauncherDir = "C:\\game\\"; }},
      {"shell.StopRequested=1", [] { shell::App().StopRequested = true; }},
      {"shell.LatestVersion=7", [] { shell::App().LatestVersion = 7; }},
      {"shell.VersionInfo=1", [] { shell::App().VersionInfo.push_back("Version=7"); }},
      {"shell.TerminateHandler=set", [] { shell::SetTerminateHandler([] {}); }},
      {"shell.TransferDepth=1", [] { ++shell::Shell().TransferDepth; }},
      {"shell.UpdateServerUrl=http://a/", [] { shell::Servers().UpdateServerUrl = "http://a/"; }},
      {"shell.ServerList=1",
       [] {
         shell::Servers().ServerList.push_back({"http://a/", "a"});
       }},
      {"shell.ServerChangeNotification=set", [] { shell::SetServerChangeNotification([] {}); }},
      {"update.ArchiveTemplates=17", [] { update::InitArchiveTemplates(); }},
      {"update.CaFile=ca.pem", [] { update::SetCaFileForTesting("ca.pem"); }},
      {"update.WorkExpected=100", [] { update::Updater().WorkExpected = 100; }},
      {"update.TextWatchdogMs=10",
       [] { update::SetTextWatchdogForTesting(std::chrono::milliseconds(10)); }},
      {"update.TextErrorPauseMs=10",
       [] { update::SetTextErrorPauseForTesting(std::chrono::milliseconds(10)); }},
      {"update.GameWaitLimit=60 s",
       [] { update::SetUnattendedGameWait(std::chrono::seconds(60)); }},
      {"update.ProcessLookupForTesting=set",
       [] { update::SetProcessLookupForTesting([](std::string_view) { return false; }); }},
      {"update.GameWaitPauseForTesting=set",
       [] { update::SetGameWaitPauseForTesting([](std::chrono::milliseconds) {}); }},
      {"update.RunningLauncherForTesting=x", [] { update::SetRunningLauncherForTesting("x"); }},
      {"update.IdHTTP.ConnectTimeout=7000", [] { update::IdHTTP().SetConnectTimeout(7000); }},
      {"update.DownloadOk=1", [] { update::Downloads().DownloadOk = true; }},
      {"update.LastTransferError=boom", [] { update::Downloads().LastTransferError = "boom"; }},
      {"verify.CheckResumeIndex=4", [] { Checks().CheckResumeIndex = 4; }},
      {"verify.CheckResumeList=x", [] { Checks().CheckResumeList = "x"; }},
      {"verify.ArchiveOpenFailed=1", [] { Checks().ArchiveOpenFailed = true; }},
      {"verify.HashAheadWorkerCount=0", [] { SetHashAheadWorkers(0); }},
  };
  // The rows share one session, so each starts from the state the reset of the row before it left.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.line);
    change.make();
    EXPECT_THAT(testing_util::ChangedLines(fresh_, DescribeSession()), HasSubstr(change.line));
    ResetSession();
    // The whole description is compared, not just the row's own line, so a side effect of the
    // change on another value must be undone as well.
    EXPECT_EQ(DescribeSession(), fresh_);
  }
}

// Constructing the RecordingUi is enough to register it as the ui port. The reset happens while
// the object is still alive, so the port is cleared by ResetSession and not by the object's
// destructor.
TEST_F(SessionTest, TheUiPortIsDescribedAndReset) {
  testing_util::RecordingUi ui;
  EXPECT_THAT(testing_util::ChangedLines(fresh_, DescribeSession()), HasSubstr("shell.UiPort=set"));
  ResetSession();
  EXPECT_FALSE(shell::HasUi());
}

TEST_F(SessionTest, ResetsTheArchiveEngine) {
  pck::Engine().KEY_1 = 1;
  // The password gets no check of its own in the changed lines; the two checks after the reset
  // cover it.
  pck::Engine().ProtectPassword = "other";
  EXPECT_THAT(testing_util::ChangedLines(fresh_, DescribeSession()),
              HasSubstr("pck.KEY_1=0x00000001"));
  ResetSession();
  EXPECT_EQ(pck::Engine().KEY_1, pck::KEY_1_DEFAULT);
  EXPECT_NE(pck::Engine().ProtectPassword, "other");
  EXPECT_EQ(DescribeSession(), fresh_);
}

// Buffers one test left kept for whole-buffer inflation are given back: the next may take the
// whole budget in two halves, as on a fresh start.
TEST_F(SessionTest, GivesBackTheKeptWholeInflationBuffers) {
  { pck::WholeBuffer all(static_cast<size_t>(pck::kWholeBufferBudget)); }
  // The buffer that took the whole budget has left its scope by now, so what the reset has to
  // release is memory kept for reuse, not memory in use.
  ResetSession();
  const size_t half = static_cast<size_t>(pck::kWholeBufferBudget / 2);
  // Both halves are alive together and add up to the budget, so a kept buffer that still counted
  // against it would leave no room for them.
  pck::WholeBuffer first(half), second(half);
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(second.held());
}

// The listener's verdict on the test now running: the failures it reports, caught.
void ListenerVerdict(testing_util::SessionListener& listener,
                     ::testing::TestPartResultArray& failures) {
  ::testing::ScopedFakeTestPartResultReporter reporter(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
  // Calls the listener's hook directly while the test is still running. The reporter above puts
  // the failures in the array, so an expected failure does not fail the test that provokes it.
  listener.OnTestEnd(*::testing::UnitTest::GetInstance()->current_test_info());
}

// Two values from different subsystems are changed, to show that one failure lists them together
// and leaves out a value that did not change.
TEST_F(SessionTest, ListenerFailsATestThatLeavesTheSessionChanged) {
  testing_util::SessionListener listener;
  shell::App().LauncherDir = "C:\\game\\";
  Checks().CheckResumeIndex = 3;

  ::testing::TestPartResultArray failures;
  ListenerVerdict(listener, failures);
  // ASSERT, because the lines below read element 0 of the array.
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_THAT(message, HasSubstr("shell.LauncherDir=C:\\game\\\n"));
  EXPECT_THAT(message, HasSubstr("verify.CheckResumeIndex=3\n"));
  EXPECT_THAT(message, Not(HasSubstr("shell.StopRequested")));
  // The next test starts clean.
  EXPECT_EQ(DescribeSession(), fresh_);
}

// The core's test programs check every test with it.
TEST(SessionListenerInstallTest, TheTestMainInstallsTheListener) {
  // Depends on the main function this test program is linked with; no code in this file installs a
  // listener.
  EXPECT_NE(testing_util::InstalledSessionListener(), nullptr);
}

// The counterpart of the leftover test: the same change to LauncherDir, undone by its own
// subsystem's reset before the listener looks, must raise no failure.
TEST_F(SessionTest, ListenerPassesATestThatPutsTheSessionBack) {
  testing_util::SessionListener listener;
  shell::App().LauncherDir = "C:\\game\\";
  shell::ResetAppState();
  ::testing::TestPartResultArray failures;
  ListenerVerdict(listener, failures);
  EXPECT_EQ(failures.size(), 0);
}

}  // namespace
}  // namespace verify

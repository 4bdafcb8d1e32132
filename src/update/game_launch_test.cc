#include "update/game_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/game_launch_test_helper.h"

namespace update {
namespace {

class GameLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    shell::App().LauncherDir = dir_.ProgramDir();
    // The handler captures `this`, so TearDown must remove it before the fixture is destroyed.
    shell::SetTerminateHandler([this] { ++terminated_; });
  }
  void TearDown() override {
    shell::SetTerminateHandler(nullptr);
    shell::ResetAppState();
  }
  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  int terminated_ = 0;
};

TEST_F(GameLaunchTest, MissingClientShowsTheMessageAndEndsTheLauncher) {
  // Writing this file creates the element folder, so the client is missing from a folder that does
  // exist.
  dir_.WriteFile("element/readme.txt", "");
  PlayBtnClick();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], "elementclient.exe не найден!");
  EXPECT_EQ(terminated_, 1);

  // With `terminate` false the count stays at the 1 left by PlayBtnClick.
  StartClientProgram("other.exe", "", false, true, "своё сообщение");
  EXPECT_EQ(ui_.messages.back(), "своё сообщение");
  EXPECT_EQ(terminated_, 1);
}

TEST_F(GameLaunchTest, StartsTheClientInItsFolderAndRemovesTheCompanionFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in client is a shell script";
#else
  // A native stand-in for the client records its folder and arguments.
  dir_.WriteFile("element/elementclient.exe", "#!/bin/sh\necho \"$PWD|$1|$2\" > launched.txt\n");
  ::chmod(dir_.Child("element/elementclient.exe").c_str(), 0755);
  dir_.WriteFile("launcher.ini", "[Options]\nRunner=\n");  // no runner: start it directly
  // Placed beside the client so that its absence after the start shows that StartClientProgram
  // removed it.
  dir_.WriteFile(std::string("element/elementclient.exe") + CompanionSuffix(), "x");
  PlayBtnClick();
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(terminated_, 1);
  EXPECT_FALSE(
      platform::FileExists(dir_.ProgramDir() + "element\\elementclient.exe" + CompanionSuffix()));
  // The client runs as a separate process, so its output is awaited: at most 200 tries of 10 ms,
  // about 2 s.
  for (int i = 0; i < 200 && !platform::FileExists(dir_.ProgramDir() + "element\\launched.txt");
       ++i) {
    usleep(10000);
  }
  // The shell creates launched.txt before echo writes to it, so the file can exist while still
  // empty; this pause gives the line time to arrive.
  usleep(20000);
  // The folder shows that the client started inside element, and the two fields show that the
  // command line was split at its space into separate arguments.
  EXPECT_EQ(dir_.ReadFile("element/launched.txt"),
            dir_.path() + "/element|startbypatcher|game:cpw\n");
#endif
}

TEST_F(GameLaunchTest, ARefusedStartShowsTheCodeAndItsText) {
  // The file exists, so the missing-program message is not used, but it is written without being
  // made executable, and the start itself is refused.
  dir_.WriteFile("element/elementclient.exe", "not executable");
  dir_.WriteFile("launcher.ini", "[Options]\nRunner=\n");
  PlayBtnClick();
  ASSERT_EQ(ui_.messages.size(), 1u);
#ifdef _WIN32
  // Windows starts any file named .exe and finds it is no program.
  EXPECT_EQ(ui_.messages[0],
            "Ошибка запуска клиента игры: 11\n\r.EXE файл не рабочий (не Win32 .EXE или ошибка в "
            ".EXE образе). (ERROR_BAD_FORMAT)");
#else
  EXPECT_EQ(
      ui_.messages[0],
      "Ошибка запуска клиента игры: 5\n\rОперационная система отказывает в доступе к указаному "
      "файлу. (SE_ERR_ACCESSDENIED)");
#endif
  EXPECT_EQ(terminated_, 1);
}

TEST_F(GameLaunchTest, StartErrorTable) {
  EXPECT_EQ(StartErrorText(2), "Указаный файл не найден. (ERROR_FILE_NOT_FOUND)");
  EXPECT_EQ(StartErrorText(3), "Указаный путь не найден. (SE_ERR_PNF)");
  // 4 lies between listed codes but has no entry, which must give an empty text and not a
  // neighbour's.
  EXPECT_EQ(StartErrorText(4), "");
  EXPECT_EQ(CompanionSuffix(), ".patch-companion");
}

TEST_F(GameLaunchTest, WaitGameClosedAsksUntilTheGameEndsOrTheUserGivesUp) {
  EXPECT_TRUE(WaitGameClosed("no-such-game-running.exe", true));
  EXPECT_TRUE(ui_.questions.empty());
  // This test binary stands in for a running game.
  const std::string self = platform::FileNameOf(platform::ExecutablePath());
  ui_.confirm_answers = {true, true, false};
  EXPECT_FALSE(WaitGameClosed(self, true));
  ASSERT_EQ(ui_.questions.size(), 3u);
  // The question names the process it waits for: its file and number.
  const std::string& question = ui_.questions[0].text;
  EXPECT_TRUE(
      question.starts_with("Закройте игру перед началом установки обновления\r\nЗапущена игра: "))
      << question;
  EXPECT_NE(platform::LowerCase(question).find(platform::LowerCase(self) + " (процесс "),
            std::string::npos)
      << question;
}

// With nobody to answer, the game is looked for every 2 s until it ends or the limit passes; no
// question is asked, the wait is announced once.
TEST_F(GameLaunchTest, UnattendedRunsWaitForTheGameInsteadOfAsking) {
  struct Case {
    const char* what;
    int limit_s;
    // Includes the look WaitGameClosed makes before any pause. With 3, that look and those after
    // the first two pauses find the game; the look after the third does not, hence three pauses.
    int running_looks;  // looks that still find the game
    bool stop_after_first_pause;
    bool result;
    std::vector<int64_t> pauses_ms;
  };
  const Case cases[] = {
      {"ends during the wait", 600, 3, false, true, {2000, 2000, 2000}},
      {"never ends", 5, 1000, false, false, {2000, 2000, 1000}},
      {"no time to wait", 0, 1000, false, false, {}},
      {"not running at all", 600, 0, false, true, {}},
      {"stopped", 600, 1000, true, false, {2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The "stopped" case sets this flag, and a leftover value would cut short a later case's wait.
    shell::App().StopRequested = false;
    ui_.messages.clear();
    int looks = 0;
    std::vector<int64_t> pauses;
    // Both hooks hold references to this iteration's locals, so each pass installs new ones before
    // calling WaitGameClosed.
    SetProcessLookupForTesting([&](std::string_view exe) {
      EXPECT_EQ(exe, kGameClient);
      return looks++ < c.running_looks;
    });
    SetGameWaitPauseForTesting([&](std::chrono::milliseconds period) {
      pauses.push_back(period.count());
      if (c.stop_after_first_pause) shell::App().StopRequested = true;
    });
    SetUnattendedGameWait(std::chrono::seconds(c.limit_s));
    EXPECT_EQ(WaitGameClosed(kGameClient, true), c.result);
    EXPECT_EQ(pauses, c.pauses_ms);
    EXPECT_TRUE(ui_.questions.empty());
    // The wait is announced only if the first look finds the game; with a zero limit the message
    // still appears although no pause follows.
    EXPECT_EQ(ui_.messages.size(), c.running_looks > 0 ? 1u : 0u);
  }
  // These three settings are globals that ResetAppState is not relied on to clear; left in place,
  // the hooks would refer to locals that no longer exist.
  SetUnattendedGameWait(std::nullopt);
  SetGameWaitPauseForTesting(nullptr);
  SetProcessLookupForTesting(nullptr);
}

TEST_F(GameLaunchTest, WebPagesFromTheirHostSettings) {
  struct Case {
    const char* options;
    const char* register_page;
    const char* forum_page;
  };
  for (Case c : {
           // Without the settings: the default host in the pages' own forms.
           Case{"", "http://localhost/register.php", "https://localhost/forum"},
           Case{"RegisterUrl=acc.example.net\nForumUrl=www.example.net\n",
                "http://acc.example.net/register.php", "https://www.example.net/forum"},
           // A whole address stored by an earlier launcher stays as it is.
           Case{"RegisterUrl=http://acc.example.net/join\nForumUrl=https://www.example.net/board\n",
                "http://acc.example.net/join", "https://www.example.net/board"},
       }) {
    SCOPED_TRACE(c.options);
    // The file is rewritten for each case without resetting the application state, so the
    // expectations also require the page functions to pick up changed settings.
    dir_.WriteFile("launcher.ini", std::string("[Options]\n") + c.options);
    EXPECT_EQ(RegisterPageUrl(), c.register_page);
    EXPECT_EQ(ForumPageUrl(), c.forum_page);
  }
}

}  // namespace
}  // namespace update

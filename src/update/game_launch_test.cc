#include "update/game_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"

namespace update {
namespace {

class GameLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    shell::App().LauncherDir = dir_.ProgramDir();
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
  dir_.WriteFile("element/readme.txt", "");
  PlayBtnClick();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], "elementclient.exe не найден!");
  EXPECT_EQ(terminated_, 1);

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
  dir_.WriteFile(std::string("element/elementclient.exe") + CompanionSuffix(), "x");
  PlayBtnClick();
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(terminated_, 1);
  EXPECT_FALSE(
      platform::FileExists(dir_.ProgramDir() + "element\\elementclient.exe" + CompanionSuffix()));
  for (int i = 0; i < 200 && !platform::FileExists(dir_.ProgramDir() + "element\\launched.txt");
       ++i) {
    usleep(10000);
  }
  usleep(20000);
  EXPECT_EQ(dir_.ReadFile("element/launched.txt"),
            dir_.path() + "/element|startbypatcher|game:cpw\n");
#endif
}

TEST_F(GameLaunchTest, ARefusedStartShowsTheCodeAndItsText) {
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
  EXPECT_EQ(ui_.questions[0].text, "Закройте игру перед началом установки обновления");
}

TEST_F(GameLaunchTest, WebPagesFromTheirHostSettings) {
  dir_.WriteFile(
      "launcher.ini",
      "[Options]\nRegisterUrl=acc.example.net\nForumUrl=https://www.example.net/board\n");
  EXPECT_EQ(RegisterPageUrl(), "http://acc.example.net/register.php");
  EXPECT_EQ(ForumPageUrl(), "https://www.example.net/board");
}

}  // namespace
}  // namespace update

#include "update/self_update.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/single_instance_test_helper.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "shell/single_copy.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/base64.h"
#include "update/self_update_test_helper.h"
#include "update/test_signer.h"
#include "update/update_state.h"

namespace update {
namespace {

using Signer = update_test::TestSigner;

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    shell::App().LauncherDir = dir_.ProgramDir();
    shell::ResetServers();
    shell::Servers().ServerList = {{server_.BaseUrl(), "test"}};
    shell::ApplyCurrentServer();
    shell::SetTerminateHandler([this] { ++terminated_; });
    platform::SetRuntimeDirForTesting(dir_.Child("run"));
#ifndef _WIN32
    mkdir(dir_.Child("run").c_str(), 0700);  // the guard takes only a private folder
#endif
    SetRunningLauncherForTesting(dir_.ProgramDir() + platform::LauncherFileName());
  }
  void TearDown() override {
    SetRunningLauncherForTesting("");
    platform::SetRuntimeDirForTesting("");
    shell::SetTerminateHandler(nullptr);
    net::IdHTTP().Disconnect();
    shell::ResetServers();
    shell::ResetAppState();
    ResetUpdateState();  // the workers' results and the progress of the last transfer
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  testing_util::HttpTestServer server_;
  int terminated_ = 0;
};

// The restarted launcher takes the single-instance guard as it starts: the old copy has let it go
// by then, or the new one would refuse to run beside the copy that is ending.
TEST_F(SelfUpdateTest, TheRestartedLauncherIsNotRefusedByTheOldCopysGuard) {
#ifdef _WIN32
  GTEST_SKIP() << "the new launcher stands in as a shell script that tries the lock file "
                  "(the restart with a real program below covers Windows)";
#endif
  const std::string name = "self-update-guard";
  platform::TiaSingleCopyApp running;
  ASSERT_TRUE(running.Test(name, "Ardeven Launcher", false, false, false));

  // The new launcher: a script that tries the guard's lock at once and reports what it found.
  const std::string lock = dir_.Child("run/" + name + ".lock");
  const std::string report = dir_.Child("report");
  std::string launcher = "#!/bin/sh\nif flock -n '" + lock + "' true; then echo free > '" + report +
                         ".tmp'; else echo held > '" + report + ".tmp'; fi\nmv '" + report +
                         ".tmp' '" + report + "'\nexit 0\n";
  launcher += "#" + std::string(kMinLauncherSize, 'x') + "\n";
  Signer signer;
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\nLauncherPublicKey=" + signer.PublicBase64() + "\r\n");
  dir_.WriteFile(platform::LauncherFileName(), "old launcher");
  server_.Serve(std::string("/") + platform::LauncherFileName(), launcher);
  server_.Serve(std::string("/") + platform::LauncherFileName() + ".sig", signer.Sign(launcher));
  shell::App().LatestLauncherVersion = 9;

  ASSERT_EQ(SelfUpdate(true), SelfUpdateResult::kRestarted) << ui_.LogText();
  EXPECT_EQ(terminated_, 1);
  // The old copy is still alive (it holds `running`) while the new one starts.
  for (int i = 0; i < 1000 && !platform::FileExists(dir_.ProgramDir() + "report"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(dir_.ReadFile("report"), "free\n");
}

// The whole restart on the system itself, with a real program (launcher_stand_in) for both
// launchers: the running launcher's file is renamed to ".old" while it runs, the verified download
// takes its name and is started, finds the guard free, and its start-up clean-up deletes the
// ".old" file once the old copy has ended.
TEST_F(SelfUpdateTest, RestartReplacesTheRunningLauncherAndTheNewOneDeletesTheOldFile) {
  const std::string dir = dir_.ProgramDir();
  const std::string name = platform::LauncherFileName();
  std::string stand_in = platform::ReadWholeFile(platform::ExecutableDir() + LAUNCHER_STAND_IN);
  // Bytes after the end of a program do not change what it runs.
  if (stand_in.size() < kMinLauncherSize) stand_in.resize(kMinLauncherSize, '\0');
  Signer signer;
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\nLauncherPublicKey=" + signer.PublicBase64() + "\r\n");
  server_.Serve("/" + name, stand_in);
  server_.Serve("/" + name + ".sig", signer.Sign(stand_in));
  shell::App().LatestLauncherVersion = 9;

  // The old launcher runs from the file the update replaces, holding the folder's guard.
  platform::TiaSingleCopyApp running;
  ASSERT_TRUE(running.Test(shell::SingleCopyName(dir), "Ardeven Launcher", false, false, false));
  dir_.WriteFile(name, stand_in);
  platform::SetExecutable(dir + name);
  ASSERT_GT(platform::StartProgram(dir + name, "hold", dir), 32);
  for (int i = 0; i < 3000 && !platform::FileExists(dir + "holding"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(platform::FileExists(dir + "holding"));

  // What the program ends with (the terminate handler): the old copy is told to end.
  bool old_renamed = false, new_in_place = false;
  shell::SetTerminateHandler([&] {
    ++terminated_;
    old_renamed =
        platform::FileExists(dir + name + ".old") && dir_.ReadFile(name + ".old") == stand_in;
    new_in_place = platform::FileExists(dir + name) && dir_.ReadFile(name) == stand_in &&
                   !platform::FileExists(dir + name + ".new");
    dir_.WriteFile("quit", "");
  });
  ASSERT_EQ(SelfUpdate(true), SelfUpdateResult::kRestarted) << ui_.LogText();
  EXPECT_EQ(terminated_, 1);
  EXPECT_TRUE(old_renamed);
  EXPECT_TRUE(new_in_place);

  for (int i = 0; i < 3000 && !platform::FileExists(dir + "report"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(platform::FileExists(dir + "report"));
  EXPECT_EQ(dir_.ReadFile("report"), "guard free, old deleted");
  EXPECT_FALSE(platform::FileExists(dir + name + ".old"));
}

// When the download cannot take the launcher's name, the running launcher's file goes back to
// its own: the client is never left without a launcher. (Here the running launcher was started
// under another name and a file "launcher" is in the way.)
TEST_F(SelfUpdateTest, AFailedMovePutsTheRunningLauncherBack) {
  const std::string dir = dir_.ProgramDir();
  const std::string name = platform::LauncherFileName();
  const std::string running = dir + "renamed-" + name;
  SetRunningLauncherForTesting(running);
  const std::string binary(kMinLauncherSize, 'N');
  Signer signer;
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\nLauncherPublicKey=" + signer.PublicBase64() + "\r\n");
  server_.Serve("/" + name, binary);
  server_.Serve("/" + name + ".sig", signer.Sign(binary));
  dir_.WriteFile("renamed-" + name, "running launcher");
  dir_.WriteFile(name, "in the way");

  EXPECT_EQ(SelfUpdate(true), SelfUpdateResult::kFailed);
  EXPECT_EQ(terminated_, 0);
  EXPECT_EQ(dir_.ReadFile("renamed-" + name), "running launcher");
  EXPECT_FALSE(platform::FileExists(running + ".old"));
  EXPECT_EQ(dir_.ReadFile(name), "in the way");
  EXPECT_TRUE(ui_.LogContains("Ошибка обновления: не удается переименовать файл " + name + ".new"));
}

// A power loss right after the launcher was replaced leaves the new launcher under its name, not
// a name without its data (the client could no longer start its launcher).
TEST_F(SelfUpdateTest, TheNewLauncherIsOnDiskBeforeItTakesTheName) {
  const std::string name = platform::LauncherFileName();
  const std::string binary(kMinLauncherSize, 'N');
  Signer signer;
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\nLauncherPublicKey=" + signer.PublicBase64() + "\r\n");
  server_.Serve("/" + name, binary);
  server_.Serve("/" + name + ".sig", signer.Sign(binary));
  dir_.WriteFile(name, "old launcher");
  dir_.WriteFile("other", "x");

  platform::InjectFaultAt(int64_t{1} << 40, platform::FaultKind::kCrash);
  EXPECT_EQ(SelfUpdate(false), SelfUpdateResult::kInstalled) << ui_.LogText();
  platform::InjectFaultAtNextOperation();
  platform::DeleteFile(dir_.Child("other"));
  ASSERT_TRUE(platform::FaultReached());
  platform::RollBackToLastSync({platform::Loss::kEverything});
  ASSERT_TRUE(platform::FileExists(dir_.ProgramDir() + name));
  EXPECT_TRUE(dir_.ReadFile(name) == binary) << "the launcher lost its data";
}

}  // namespace
}  // namespace update

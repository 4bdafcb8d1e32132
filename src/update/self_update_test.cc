#include "update/self_update.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "platform/single_instance.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/base64.h"
#include "update/http_client.h"
#include "update/self_update_test_helper.h"
#include "update/test_signer.h"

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
    platform::TiaSingleCopyApp::SetRuntimeDirForTesting(dir_.Child("run"));
#ifndef _WIN32
    mkdir(dir_.Child("run").c_str(), 0700);  // the guard takes only a private folder
#endif
    SetRunningLauncherForTesting(dir_.ProgramDir() + platform::LauncherFileName());
  }
  void TearDown() override {
    SetRunningLauncherForTesting("");
    platform::TiaSingleCopyApp::SetRuntimeDirForTesting("");
    shell::SetTerminateHandler(nullptr);
    IdHTTP().Disconnect();
    shell::ResetServers();
    shell::ResetAppState();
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
  GTEST_SKIP() << "the new launcher stands in as a shell script that tries the lock file";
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

}  // namespace
}  // namespace update

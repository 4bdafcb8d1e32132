// The check engine with patches fetched ahead: applied on the transfer pool's workers before the
// line's turn, and the whole copy fetched instead whenever the patch gives no listed file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "check/local_files.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "testing/http_test_server.h"
#include "update/delta_patch.h"
#include "update/delta_updates.h"
#include "update/md5.h"
#include "update/patch_index.h"

namespace verify {
namespace {

using testing_util::HttpTestServer;
using namespace std::chrono_literals;

using test::Line;
using test::RemotePath;

class PatchAheadTest : public test::CheckClientTest {
 protected:
  void SetUp() override {
    CheckClientTest::SetUp();
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\nDownloads=6\r\n");
    // l0.txt first, held back by the server, so that the engine waits at its line while
    // big.bin's patch is fetched and applied ahead.
    dir_.WriteFile("element/l0.txt", "old");
    dir_.WriteFile("element/big.bin", base_);
    HttpTestServer::Response slow;
    slow.body = testing_util::ZlibCompress("new 0");
    slow.fault = HttpTestServer::Fault::kSlow;
    slow.delay = 10min;
    server_.Serve(RemotePath("l0.txt"), slow);
    Publish("big.bin", target_);
    const std::string patch = update::MakePatch(base_, target_).value();
    const std::string from = update::Md5Hex(base_), to = update::Md5Hex(target_);
    patch_path_ = "/patches/2/" + from + "-" + to;
    update::PatchIndex index;
    index[{from, to}] = {patch_path_.substr(1), patch.size(), uint64_t{1} << 20};
    server_.Serve("/update2.patches", update::FormatPatchIndex(index));
    patch_response_.body = patch;
    list_ = {Line("l0.txt", "new 0"), Line("big.bin", target_)};
  }
  void TearDown() override {
    server_.ReleaseWaiters();
    update::ResetRunPatches();
    CheckClientTest::TearDown();
  }

  // Runs the update with `meanwhile` on a thread of its own, which then lets the server answer.
  void Run(const std::function<void()>& meanwhile) {
    server_.Serve(patch_path_, patch_response_);
    update::LoadRunPatches(2, 2);
    ASSERT_EQ(update::RunPatchCount(), 1u);
    std::thread releaser([&] {
      meanwhile();
      server_.ReleaseWaiters();
    });
    EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list_, ""), RunResult::kCompleted);
    releaser.join();
    EXPECT_EQ(dir_.ReadFile("element/l0.txt"), "new 0");
    EXPECT_EQ(dir_.ReadFile("element/big.bin"), target_);
    EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + kIncomingFolder));
  }

  // Waits until `done` (false after a long while: it never will be).
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 15000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  std::string LogText() {
    std::string text;
    if (!platform::FileExists(dir_.ProgramDir() + "launcher.log")) return text;
    for (char c : dir_.ReadFile("launcher.log"))
      if (c != '\0') text += c;
    return text;
  }

  const std::string base_ = test::RandomBytes(400'000, 1);
  const std::string target_ = base_.substr(0, 200'000) + "an edit" + base_.substr(200'007);
  std::string patch_path_;
  HttpTestServer::Response patch_response_;
  std::vector<std::string> list_;
};

// While the engine still waits at the first line, the second line's patch is applied and its copy
// put in the incoming folder; at its turn the copy takes the file's name, and no whole copy is
// fetched.
TEST_F(PatchAheadTest, APatchIsAppliedAheadOfItsLinesTurn) {
  const std::string copy =
      IncomingPathFor(dir_.ProgramDir(), dir_.ProgramDir() + "element\\big.bin");
  std::atomic<bool> applied_ahead{false};
  Run([&] {
    applied_ahead = WaitFor([&] {
      return platform::FileExists(copy) &&
             dir_.ReadFile("launcher-incoming/" + platform::FileNameOf(copy)) == target_;
    });
  });
  EXPECT_TRUE(applied_ahead);
  EXPECT_EQ(server_.RequestCount(patch_path_), 1u);
  EXPECT_EQ(server_.RequestCount(RemotePath("big.bin")), 0u);
  EXPECT_EQ(LogText().find("Patch not used"), std::string::npos) << LogText();
}

// The player changes the file after it was hashed and before its patch is applied: the patch
// gives another file than the listed one, and the line fetches the whole copy instead.
TEST_F(PatchAheadTest, ABaseChangedBeforeItsPatchIsAppliedFallsBackToTheWholeCopy) {
  patch_response_.fault = HttpTestServer::Fault::kSlow;
  patch_response_.delay = 10min;
  std::atomic<bool> asked{false};
  Run([&] {
    asked = WaitFor([&] { return server_.RequestCount(patch_path_) > 0; });
    dir_.WriteFile("element/big.bin", base_.substr(1) + "x");
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(server_.RequestCount(RemotePath("big.bin")), 1u);
  const std::string log = LogText();
  EXPECT_NE(log.find("Patch not used for big.bin: the patched file does not have the listed MD5; "
                     "fetching the whole copy"),
            std::string::npos)
      << log;
}

// A stop while a patch's copy waits in the incoming folder for its line's turn stores nothing of
// it, and leaves no incoming file.
TEST_F(PatchAheadTest, AStopBeforeItsTurnLeavesThePreparedCopyUnused) {
  server_.Serve(patch_path_, patch_response_);
  update::LoadRunPatches(2, 2);
  const std::string copy =
      IncomingPathFor(dir_.ProgramDir(), dir_.ProgramDir() + "element\\big.bin");
  std::atomic<bool> applied_ahead{false};
  std::thread stopper([&] {
    applied_ahead = WaitFor([&] { return platform::FileSize(copy) == int64_t(target_.size()); });
    shell::App().StopRequested = true;
    server_.ReleaseWaiters();
  });
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list_, ""), RunResult::kStopped);
  stopper.join();
  EXPECT_TRUE(applied_ahead);
  EXPECT_EQ(dir_.ReadFile("element/big.bin"), base_);
  EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + kIncomingFolder));
  EXPECT_EQ(LogText().find("Patch not used"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace verify

// An update fetches the files it names as changed without waiting for the present copies'
// digests; a present copy that turns out right is left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "check/local_files.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "testing/http_test_server.h"

namespace verify {
namespace {

using testing_util::HttpTestServer;
using namespace std::chrono_literals;

using test::Line;
using test::RemotePath;

class FetchAtOnceTest : public test::CheckClientTest {
 protected:
  void SetUp() override {
    CheckClientTest::SetUp();
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\nDownloads=6\r\n");
    // No digests ahead: whether a file is fetched before its turn depends on the list alone.
    SetHashAheadWorkers(0);
  }
  void TearDown() override {
    server_.ReleaseWaiters();
    CheckClientTest::TearDown();
  }
  bool WaitRequested(const std::string& name) {
    for (int i = 0; i < 15000; ++i) {
      if (server_.RequestCount(RemotePath(name)) > 0) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
};

// a.txt changed and is not on the server at first; b.txt is listed as changed but the client
// already holds the listed content. An update asks for b.txt while it is still at a.txt (the
// server keeps that transfer hanging), and at b.txt's turn finds the present copy right: it drops
// the transfer, keeps nothing of its body and leaves the file as it was. A full check fetches
// only what it found different.
TEST_F(FetchAtOnceTest, APresentCopyThatIsRightAfterAllIsLeftAloneAndNothingOfItsBodyKept) {
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "update" : "full check");
    const std::string right = test::RandomBytes(40'000, 5);
    dir_.WriteFile("element/a.txt", "old");
    dir_.WriteFile("element/b.txt", right);
    // A day old: a copy written again during the run would be newer.
    const std::filesystem::path b_path = dir_.Child("element/b.txt");
    std::filesystem::last_write_time(b_path, std::filesystem::last_write_time(b_path) - 24h);
    const auto b_time = std::filesystem::last_write_time(b_path);
    std::vector<std::string> list = {Line("a.txt", "new a"), Line("b.txt", right)};
    server_.Serve(RemotePath("a.txt"), "", 404);
    HttpTestServer::Response hanging;
    hanging.body = testing_util::ZlibCompress(right);
    hanging.headers = {{"ETag", "\"b\""}};
    hanging.honour_ranges = true;
    hanging.fault = HttpTestServer::Fault::kStall;
    hanging.delay = 10min;
    server_.Serve(RemotePath("b.txt"), hanging);
    const size_t b_before = server_.RequestCount(RemotePath("b.txt"));
    bool b_asked_first = false;
    ui_.retry_handler = [&](shell::RetryDialog&) {
      if (update) b_asked_first = WaitRequested("b.txt");
      test::Publish(server_, "a.txt", "new a");
      return true;
    };
    const std::string kind = update ? kUpdateFinalMsg : kCheckFinalMsg;
    EXPECT_EQ(RunCheckEngine(kind, &list, ""), RunResult::kCompleted) << ui_.LogText();
    EXPECT_EQ(b_asked_first, update);
    EXPECT_EQ(server_.RequestCount(RemotePath("b.txt")) - b_before, update ? 1u : 0u);
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "new a");
    EXPECT_EQ(dir_.ReadFile("element/b.txt"), right);
    EXPECT_EQ(std::filesystem::last_write_time(b_path), b_time);
    EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + "launcher-incoming"));
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\nDownloads=6\r\n");
    shell::App().StopRequested = false;
  }
}

// The copy of b.txt, fetched and expanded ahead, is not needed once its present copy turns out
// right: it goes at once, not only when the run ends (a long update would keep every such copy).
TEST_F(FetchAtOnceTest, ACopyPreparedAheadForAPresentCopyThatIsRightGoesAtItsTurn) {
  const std::string right = test::RandomBytes(40'000, 7);
  dir_.WriteFile("element/a.txt", "old");
  dir_.WriteFile("element/b.txt", right);
  dir_.WriteFile("element/c.txt", "old");
  std::vector<std::string> list = {Line("a.txt", "new a"), Line("b.txt", right),
                                   Line("c.txt", "new c")};
  server_.Serve(RemotePath("a.txt"), "", 404);
  test::Publish(server_, "b.txt", right);
  server_.Serve(RemotePath("c.txt"), "", 404);
  const std::string incoming = dir_.ProgramDir() + "launcher-incoming";
  auto copies = [&] {
    size_t n = 0;
    if (!platform::DirectoryExists(incoming)) return n;
    for (const platform::DirEntry& entry : platform::ListDirectory(incoming)) {
      if (entry.name.ends_with(".part")) ++n;
    }
    return n;
  };
  size_t copies_at_a = 0, copies_at_c = 0;
  int retries = 0;
  ui_.retry_handler = [&](shell::RetryDialog&) {
    if (++retries == 1) {
      // At a.txt: b.txt's copy is fetched and expanded ahead.
      for (int i = 0; i < 15000 && (copies_at_a = copies()) == 0; ++i) {
        std::this_thread::sleep_for(2ms);
      }
      test::Publish(server_, "a.txt", "new a");
    } else {
      copies_at_c = copies();
      test::Publish(server_, "c.txt", "new c");
    }
    return true;
  };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted) << ui_.LogText();
  EXPECT_EQ(retries, 2);
  EXPECT_EQ(copies_at_a, 1u);
  EXPECT_EQ(copies_at_c, 0u);
  EXPECT_EQ(dir_.ReadFile("element/b.txt"), right);
  EXPECT_EQ(dir_.ReadFile("element/c.txt"), "new c");
}

}  // namespace
}  // namespace verify

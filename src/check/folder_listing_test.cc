// Loose files looked up in folder listings read once per run.
#include "check/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "check/check_engine.h"
#include "check/check_engine_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "pck/entry_codec_test_helper.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;

// Answers as a look-up on the disk does, whatever the spelling; what changes after a folder was
// read is seen once the change is told.
TEST(FolderListingTest, AnswersAsTheDiskAndSeesWhatTheRunChanged) {
  testing_util::TempDir dir;
  dir.WriteFile("element/data/Present.txt", "x");
  dir.WriteFile("element/data/sub/inner.txt", "y");
  const std::string root = dir.ProgramDir() + "element\\";
  FolderListing folders;
  struct Case {
    const char* path;
    bool exists;
  };
  const Case cases[] = {
      {"data\\Present.txt", true},     {"DATA\\present.TXT", true},
      {"data\\absent.txt", false},     {"data\\sub", false},
      {"Data\\Sub\\INNER.txt", true},  {"nowhere\\Present.txt", false},
      {"data\\Present.txt\\x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folders.FileExists(root + c.path), c.exists);
    EXPECT_EQ(platform::FileExists(root + c.path), c.exists);  // the same answer as the disk's
  }
  // Written by the run after its folder was read: a new file, one replaced by a folder, a new
  // folder's file, and a file removed.
  dir.WriteFile("element/data/new.txt", "z");
  folders.Changed(root + "data\\NEW.txt");
  EXPECT_TRUE(folders.FileExists(root + "data\\new.txt"));
  std::filesystem::remove(dir.Child("element/data/Present.txt"));
  folders.Changed(root + "data\\present.txt");
  EXPECT_FALSE(folders.FileExists(root + "data\\Present.txt"));
  dir.WriteFile("element/nowhere/Present.txt", "w");
  folders.Changed(root + "nowhere\\Present.txt");
  EXPECT_TRUE(folders.FileExists(root + "nowhere\\present.txt"));
}

class FolderListingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    pck::ResetEngineState();
    App().LauncherDir = dir_.ProgramDir();
    App().LatestVersion = 7;
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\n");
    shell::ResetServers();
    shell::Servers().ServerList = {{server_.BaseUrl(), "test"}};
    shell::ApplyCurrentServer();
    update::Updater().ArchiveTemplates.clear();
    Checks().CheckResumeIndex = 0;
  }
  void TearDown() override {
    SetHashAheadWorkers(-1);
    net::IdHTTP().Disconnect();
    update::Updater().ArchiveTemplates.clear();
    shell::ResetServers();
    shell::ResetAppState();
    update::ResetUpdateState();
    ResetCheckState();
    pck::ResetEngineState();
  }
  std::string Publish(const std::string& name, const std::string& content) {
    const std::string path =
        "/element/" + net::ToUrlPath(update::EncodePath(platform::LowerCase(name)));
    server_.Serve(path, testing_util::ZlibCompress(content));
    return path;
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  testing_util::HttpTestServer server_;
};

// A file the run fetched into a folder it had already read is there for a later line naming it
// again (in another spelling): it is not fetched twice, and the run completes.
TEST_F(FolderListingRunTest, AFileFetchedInTheRunIsThereForALaterLine) {
  const std::string content = pck_test::Compressible(5000, 3);
  dir_.WriteFile("element/data/other.txt", "present");
  const std::string path = Publish("data\\new.txt", content);
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    std::filesystem::remove(dir_.Child("element/data/new.txt"));
    SetHashAheadWorkers(workers);
    const size_t before = server_.RequestCount(path);
    std::vector<std::string> list = {
        update::EscapeListName("data\\other.txt") + "=" + update::Md5Hex("present"),
        update::EscapeListName("data\\new.txt") + "=" + update::Md5Hex(content),
        update::EscapeListName("DATA\\New.TXT") + "=" + update::Md5Hex(content),
    };
    EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
    EXPECT_EQ(server_.RequestCount(path) - before, 1u);
    EXPECT_EQ(dir_.ReadFile("element/data/new.txt"), content);
  }
}

}  // namespace
}  // namespace verify

// A small update through the check engine, failed or crashed at each of its file operations in
// turn: the launcher's next start finds every archive entry with its old or its new content, and
// the next run brings the client to the list.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_conversion.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/update_state.h"

namespace verify {
namespace {

using Files = std::map<std::string, std::string>;
using platform::FaultKind;
using shell::App;

class CheckEngineFaultTest : public test::CheckClientTest {
 protected:
  void SetUp() override {
    CheckClientTest::SetUp();
    SetHashAheadWorkers(0);       // one thread touches the files: the operations count the same
    ui_.default_confirm = false;  // a damaged archive is never deleted
    for (const auto& [name, content] : after_) {
      list_.push_back(test::Line(name, content));
      Publish(name, content);
    }
  }
  void TearDown() override {
    platform::ClearInjectedFaults();
    CheckClientTest::TearDown();
  }

  std::string Pck() const { return dir_.ProgramDir() + "element\\models.pck"; }

  // The client before the update: an archive with gaps and a loose file.
  void MakeClient() {
    platform::DeleteTree(dir_.Child("element"));
    dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\n");
    dir_.WriteFile("element/readme.txt", "");
    dir_.WriteFile("element/loose.txt", "old loose");
    pck_test::ArchiveBuilder b;
    for (const auto& [name, content] : before_) {
      b.AddGap(50);
      b.AddFile(name, content);
    }
    dir_.WriteFile("element/models.pck", b.Build());
    App().CurrentVersion = 1;
    Checks().CheckResumeIndex = 0;
  }

  // Every entry of the archive and the MD5 of its content; a test failure when its table does
  // not read.
  Files Entries() {
    pck::atableentry t;
    EXPECT_TRUE(pck::ReadFileTable(Pck(), t, std::nullopt)) << pck::Engine().LastPckError;
    Files out;
    pck::TPckStream f(Pck(), platform::OpenMode::kReadShared);
    for (const auto& e : t) {
      pck::MemoryStream m;
      EXPECT_TRUE(pck::ExtractEntry(f, e, m)) << e.PathUtf8();
      out[e.PathUtf8()] = update::Md5Hex(m.data());
    }
    return out;
  }

  const Files before_ = {{"models\\same.txt", "unchanged"},
                         {"models\\old.txt", pck_test::Compressible(3000, 1)}};
  const Files after_ = {{"models\\same.txt", "unchanged"},
                        {"models\\old.txt", pck_test::Compressible(5000, 2)},
                        {"models\\new.bin", pck_test::Incompressible(4000)},
                        {"loose.txt", "new loose"}};
  std::vector<std::string> list_;
};

TEST_F(CheckEngineFaultTest, EveryEntryIsKeptOrNewAfterAFaultAnywhere) {
  Files archived_after;  // the archive's entries once updated (stored names are lower case)
  for (const auto& [name, content] : after_) {
    if (name.starts_with("models\\")) archived_after[name] = update::Md5Hex(content);
  }
  for (FaultKind kind : {FaultKind::kFail, FaultKind::kCrash}) {
    const int64_t runs = platform::SweepFaults(
        kind, [&] { MakeClient(); }, [&] { RunCheckEngine(kUpdateFinalMsg, &list_, ""); },
        [&](const std::string& trace) {
          SCOPED_TRACE(trace);
          // Armed but never reached, the seam spares the check the disk's real syncs.
          platform::InjectFaultAt(INT64_MAX, FaultKind::kFail);
          // The launcher's next start puts back the tables of writes that were cut off.
          update::RestoreArchives();
          const Files got = Entries();
          for (const auto& [name, content] : got) {
            const auto old = before_.find(name);
            EXPECT_TRUE((old != before_.end() && update::Md5Hex(old->second) == content) ||
                        archived_after.at(name) == content)
                << name << " holds neither its old nor its new content";
          }
          for (const auto& [name, content] : before_) EXPECT_EQ(got.count(name), 1u) << name;
          // A loose file is replaced whole or not at all.
          const std::string loose = platform::FileExists(dir_.Child("element/loose.txt"))
                                        ? dir_.ReadFile("element/loose.txt")
                                        : "(missing)";
          EXPECT_TRUE(loose == "old loose" || loose == "new loose") << loose;
          // The next run (a new session: nothing of the last one's stop or place survives)
          // repairs the rest.
          App().StopRequested = false;
          Checks().CheckResumeIndex = 0;
          ui_.questions.clear();
          EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list_, ""), RunResult::kCompleted)
              << ui_.LogText();
          EXPECT_EQ(Entries(), archived_after);
          EXPECT_EQ(dir_.ReadFile("element/loose.txt"), "new loose");
          EXPECT_TRUE(ui_.questions.empty()) << ui_.questions.front().text;
          platform::ClearInjectedFaults();
          return !HasFailure();
        });
    EXPECT_GT(runs, 5);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace verify

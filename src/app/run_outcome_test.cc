// Every success a command reports is true: the update run, the full check and the manual install
// say they are done, and write Version, only when every step of theirs did its part and
// launcher.ini took the write.
#include "check/run_outcome.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>  // chmod
#endif

#include <functional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/update_run.h"
#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/file_size_limit.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/game_launch_test_helper.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;
using testing_util::HttpTestServer;

using test::Line;

#ifndef _WIN32
using test::RandomBytes;
#endif

// A ui port that can fail one call, as a window torn down under the run would.
class HookedUi : public testing_util::RecordingUi {
 public:
  std::function<void()> on_status_visible;
  void SetStatusVisible(bool visible) override {
    if (auto hook = std::exchange(on_status_visible, nullptr)) hook();
    RecordingUi::SetStatusVisible(visible);
  }
};

class RunOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartUpdateClient(dir_, server_, {"models"});
    WriteIni("Version=5\r\n");
    ui_.default_retry = false;
  }
  void TearDown() override {
    chmod(dir_.Child("launcher.ini").c_str(), 0644);
    test::EndClient();
  }

  void WriteIni(const std::string& options) {
    test::WriteClientIni(dir_, server_, options);
    shell::ReadStartupOptions();
  }
  void MakeIniReadOnly() { ASSERT_EQ(chmod(dir_.Child("launcher.ini").c_str(), 0444), 0); }

  void PublishVersion(int version) {
    server_.Serve("/version.ini",
                  "Version=" + std::to_string(version) + "\r\nProtectKey=" +
                      update::EncodeProtectKey(record_, update::kDefaultProtectPassword) + "\r\n");
  }
  void PublishList(int n, const std::vector<std::string>& lines) {
    server_.Serve("/update" + std::to_string(n) + ".list", update::EncodeListFile(lines, record_));
  }
  void PublishFile(const std::string& name, const std::string& content) {
    test::Publish(server_, name, content);
  }
  int IniVersion() {
    return shell::IniFile::Load(dir_.Child("launcher.ini")).ReadInteger("Options", "Version", 1);
  }
  std::string Pck() const { return dir_.ProgramDir() + "element\\models.pck"; }
  std::string SideFile() const { return dir_.ProgramDir() + "element\\models.fileTable"; }

  testing_util::TempDir dir_;
  HookedUi ui_;
  HttpTestServer server_;
  pck::ProtectKeyRec record_;
};

// Entries stored into an archive whose table then cannot be written are not in the archive: the
// next start puts the old table back from the side file. Such an update is not installed; the
// next run brings the entries in again.
// A list may name any number of files that fail: past the first ones, they are counted, not
// kept, and the outcome still says how many failed and that the run cannot complete.
TEST(RunOutcomeFailures, FailedFilesPastTheKeptOnesAreCountedOnly) {
  RunOutcome outcome;
  const size_t n = RunOutcome::kKeptFileFailures * 3;
  for (size_t i = 0; i < n; ++i) {
    outcome.Fail(RunOutcome::What::kFile, "data\\file" + std::to_string(i) + ".bin",
                 "Неверная контрольная сумма");
  }
  outcome.Fail(RunOutcome::What::kTable, "models.pck", "disk full");
  EXPECT_EQ(outcome.Count(RunOutcome::What::kFile), n);
  EXPECT_EQ(outcome.failures().size(), RunOutcome::kKeptFileFailures + 1);
  EXPECT_EQ(outcome.failures().front().subject, "data\\file0.bin");
  EXPECT_TRUE(outcome.FailedFor(RunOutcome::What::kTable, "models.pck"));
  EXPECT_TRUE(outcome.failed());
  EXPECT_FALSE(outcome.complete());
}

TEST_F(RunOutcomeTest, AFailedTableWriteLeavesTheUpdateUninstalled) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file size limit (setrlimit)";
#else
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\old.dat", RandomBytes(50000, 1));
  dir_.WriteFile("element/models.pck", b.Build());
  pck::atableentry table;
  ASSERT_TRUE(pck::ReadFileTable(Pck(), table, std::nullopt));
  const uint64_t data_end = pck::Engine().LastTableOffset;
  // Incompressible: stored raw, exactly this many bytes after the old data.
  const std::string big = RandomBytes(100000, 2);
  PublishVersion(6);
  PublishList(6, {Line("models\\big.dat", big)});
  PublishFile("models\\big.dat", big);
  {
    // The entry fits; the table after it does not.
    testing_util::FileSizeLimit limit(data_end + big.size() + 4);
    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed) << ui_.LogText();
  }
  EXPECT_TRUE(ui_.LogContains("Ошибка записи таблицы архива models.pck")) << ui_.LogText();
  EXPECT_FALSE(ui_.LogContains(kUpdateFinalMsg));
  EXPECT_EQ(IniVersion(), 5);
  EXPECT_EQ(App().CurrentVersion, 5);
  EXPECT_TRUE(platform::FileExists(SideFile()));

  // The next run repairs the archive from the side file, stores the entry again and installs.
  ui_.fragments.clear();
  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  EXPECT_EQ(IniVersion(), 6);
  pck::atableentry after;
  ASSERT_TRUE(pck::ReadFileTable(Pck(), after, std::nullopt));
  pck::TPckStream f(Pck(), platform::OpenMode::kReadShared);
  std::map<std::string, std::string> digests;
  for (const auto& e : after) digests[e.PathUtf8()] = pck::EntryMD5Hex(f, e);
  EXPECT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests["models\\big.dat"], update::Md5Hex(big));
#endif
}

// A stopped update run's resume point belongs to its own list: the full check that follows (as
// `launcher-cli check` runs it) neither asks to continue nor skips the lines before it.
TEST_F(RunOutcomeTest, AStoppedUpdateRunsResumePointIsNotUsedForTheFullList) {
  PublishVersion(6);
  PublishList(6, {Line("a.txt", "A"), Line("b.txt", "B"), Line("c.txt", "C")});
  PublishFile("a.txt", "A");
  PublishFile("b.txt", "B");
  server_.Serve("/element/" + net::ToUrlPath(update::EncodePath("c.txt")), "", 404);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed) << ui_.LogText();
  ASSERT_EQ(Checks().CheckResumeIndex, 1u);

  dir_.WriteFile("element/first.txt", "old");
  PublishFile("first.txt", "new");
  PublishFile("c.txt", "C");
  server_.Serve("/md5files.list",
                update::EncodeListFile(
                    {Line("first.txt", "new"), Line("a.txt", "A"), Line("c.txt", "C")}, record_));
  ui_.questions.clear();
  App().StopRequested = false;
  EXPECT_TRUE(CheckButClick()) << ui_.LogText();
  for (const auto& q : ui_.questions) EXPECT_NE(q.text, "Продолжить проверку с места остановки?");
  EXPECT_EQ(dir_.ReadFile("element/first.txt"), "new");
  EXPECT_EQ(dir_.ReadFile("element/c.txt"), "C");
  EXPECT_TRUE(ui_.LogContains(kCheckFinalMsg));
}

// launcher.ini that cannot be written: no command says it is done, none shows a new version, and
// the failure is a red line of its own naming the file.
TEST_F(RunOutcomeTest, AnUnwritableSettingsFileIsNeverShownAsSuccess) {
  struct Case {
    const char* name;
    const char* final_msg;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"update", kUpdateFinalMsg, [] { return rbutClick() == UpdateOutcome::kUpdated; }},
      {"full check", kCheckFinalMsg, [] { return CheckButClick(); }},
      {"manual install", kInstallFinalMsg,
       [this] { return ManualInstallFrom(dir_.Child("source")); }},
  };
  dir_.WriteFile("source/element/a.txt", "A");
  PublishVersion(6);
  PublishList(6, {Line("a.txt", "A")});
  PublishFile("a.txt", "A");
  server_.Serve("/md5files.list", update::EncodeListFile({Line("a.txt", "A")}, record_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chmod(dir_.Child("launcher.ini").c_str(), 0644);
    WriteIni("Version=5\r\n");
    App().LatestVersion = 6;  // read by the update run before the check and the install
    pck::Engine().ProtectRec = record_;
    dir_.WriteFile("element/a.txt", "old");
    MakeIniReadOnly();
    ui_.fragments.clear();
    ui_.status_texts.clear();

    EXPECT_FALSE(c.run()) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "A");  // the files are still brought in
    EXPECT_FALSE(ui_.LogContains(c.final_msg)) << ui_.LogText();
    EXPECT_EQ(App().CurrentVersion, 5);
    EXPECT_EQ(IniVersion(), 5);
    bool reported = false;
    for (const auto& f : ui_.fragments) {
      if (f.text.find("Ошибка записи файла launcher.ini") == std::string::npos) continue;
      reported = true;
      // Why, in Russian too: the system's words are for launcher.log.
      EXPECT_TRUE(f.text.starts_with("Ошибка записи файла launcher.ini: Файл только для чтения: "))
          << f.text;
      EXPECT_TRUE(f.text.ends_with("launcher.ini")) << f.text;
      EXPECT_EQ(f.colour, shell::kRed);
      EXPECT_TRUE(f.new_line);
    }
    EXPECT_TRUE(reported) << ui_.LogText();
    for (const auto& f : ui_.fragments) EXPECT_EQ(f.text.find("Error: "), std::string::npos);
  }
}

// An error that ends the check engine is reported on a line of its own, not glued to the line
// before it, and the run is not installed.
TEST_F(RunOutcomeTest, AnErrorThatEndsTheEngineIsALineOfItsOwn) {
  App().LatestVersion = 6;
  PublishFile("a.txt", "A");
  const std::vector<std::string> list = {Line("a.txt", "A")};
  ui_.on_status_visible = [] { throw platform::Error("boom"); };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  bool reported = false;
  for (const auto& f : ui_.fragments) {
    // The message itself is no text for the player; launcher.log keeps it.
    if (f.text != "Ошибка: Непредвиденная ошибка") continue;
    reported = true;
    EXPECT_TRUE(f.new_line);
    EXPECT_EQ(f.colour, shell::kRed);
  }
  EXPECT_TRUE(reported) << ui_.LogText();
  EXPECT_FALSE(ui_.LogContains(kUpdateFinalMsg));
  EXPECT_EQ(IniVersion(), 5);
}

// An update whose lists together change nothing is installed at once: the player is told the
// list is empty, Version reaches the newest, and the next run has nothing to do.
TEST_F(RunOutcomeTest, AnUpdateWithNothingInItIsInstalled) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lists;  // updates 6, 7, ...
  };
  const Case cases[] = {
      {"a release with no changes", {{}}},
      {"lists that cancel out", {{Line("a.txt", "A")}, {"a.txt="}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni("Version=5\r\n");
    const int latest = 5 + static_cast<int>(c.lists.size());
    PublishVersion(latest);
    for (size_t i = 0; i < c.lists.size(); ++i) PublishList(6 + static_cast<int>(i), c.lists[i]);
    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
    EXPECT_TRUE(ui_.LogContains(kEmptyListText));
    EXPECT_TRUE(ui_.LogContains(kUpdateFinalMsg));
    EXPECT_EQ(IniVersion(), latest);
    EXPECT_EQ(App().CurrentVersion, latest);

    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), UpdateOutcome::kUpToDate) << ui_.LogText();
    EXPECT_TRUE(ui_.LogContains("Обновление не требуется."));
  }
}

}  // namespace
}  // namespace verify

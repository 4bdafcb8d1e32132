// The update run against a server that sends more than any file of its kind can be: each transfer
// is cut at its bound as the bytes arrive, offered for retry with the reason, and nothing of it is
// used or kept.
#include <gtest/gtest.h>

#include <random>

#include "app/update_run.h"
#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "net/transfer_limits_test_helper.h"
#include "pck/engine_state.h"
#include "pck/table_reader.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_templates.h"
#include "update/game_launch_test_helper.h"
#include "update/guild_icons.h"
#include "update/list_file.h"
#include "update/png_test_writer.h"
#include "update/protect_key.h"
#include "update/test_signer.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;
using testing_util::HttpTestServer;

// Sets bounds far smaller than a real run needs, so a body of some kilobytes (two million bytes
// for the launcher) is already too large, and keeps the label of each retry dialog for the tests
// to check.
class BoundedTransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartUpdateClient(dir_, server_, {"surfaces"});
    net::TransferLimits limits;
    limits.list_body = 4096;
    limits.launcher_body = 1500000;
    limits.icon_index_body = 4096;
    net::SetTransferLimitsForTesting(limits);
    // Returning false declines the retry. The server would send the same oversized body again, so
    // accepting would only repeat the failure.
    ui_.retry_handler = [this](shell::RetryDialog& dialog) {
      retry_labels_.push_back(dialog.ErrorLabel());
      return false;
    };
  }
  void TearDown() override {
    server_.ReleaseWaiters();
    test::EndClient();  // the limits too
  }

  void WriteIni(const std::string& options) {
    test::WriteClientIni(dir_, server_, options);
    // The run works from the version held in memory, so it is reloaded from the file just written;
    // without a Version line it is 1.
    App().CurrentVersion =
        shell::IniFile::Load(dir_.Child("launcher.ini")).ReadInteger("Options", "Version", 1);
  }
  void PublishVersion(int version, const std::string& extra = "") {
    pck::ProtectKeyRec record;
    // The key is a default record encoded with the default password, so it decodes and the run
    // gets past it. `extra` follows the last line break and must bring whole lines with their own
    // \r\n.
    server_.Serve("/version.ini",
                  "Version=" + std::to_string(version) + "\r\nProtectKey=" +
                      update::EncodeProtectKey(record, update::kDefaultProtectPassword) + "\r\n" +
                      extra);
  }
  // The one retry dialog shown names `reason`.
  void ExpectOneRetryFor(const std::string& reason) {
    // The count is asserted before element 0 is read. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(retry_labels_.size(), 1u) << ui_.LogText();
    EXPECT_NE(retry_labels_[0].find(reason), std::string::npos) << retry_labels_[0];
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  HttpTestServer server_;
  std::vector<std::string> retry_labels_;
};

TEST_F(BoundedTransfersTest, AnUpdateListPastItsBoundIsCutAndNotRead) {
  WriteIni("Version=1\r\n");
  PublishVersion(2);
  // Installed version 1 and published version 2 make the run ask for update2.list; its 10000 bytes
  // pass the bound of 4096.
  server_.Serve("/update2.list", test::RandomBytes(10000, 1));
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  ExpectOneRetryFor("Ошибка загрузки файла update2.list\r\nОтвет сервера слишком велик\r\n");
  EXPECT_EQ(App().CurrentVersion, 1);
}

TEST_F(BoundedTransfersTest, AnEndlessRefusedPageEndsAsTheRefusal) {
  WriteIni("Version=1\r\n");
  PublishVersion(2);
  // The error page is 8192 bytes and does not end, so it passes the list bound too. The player
  // must still be told the status, not that the answer was too large.
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    // ExpectOneRetryFor wants exactly one label, so those of the previous status have to go first.
    retry_labels_.clear();
    server_.Serve("/update2.list", HttpTestServer::Response{status, std::string(8192, 'e'),
                                                            HttpTestServer::Fault::kEndless});
    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
    ExpectOneRetryFor("Ошибка загрузки файла update2.list\r\n" +
                      std::string(status == 404
                                      ? "Файл не найден на сервере (ошибка 404)"
                                      : "Сервер временно не может ответить (ошибка 500)"));
  }
}

TEST_F(BoundedTransfersTest, ALauncherPastItsBoundIsNotInstalled) {
  update_test::TestSigner signer;
  const std::string name = platform::LauncherFileName();
  // The version document is served without a signature, hence RequireSignedUpdates=0; the key is
  // there for the launcher's own signature.
  WriteIni("Version=1\r\nRequireSignedUpdates=0\r\nLauncherPublicKey=" + signer.PublicBase64() +
           "\r\n");
  dir_.WriteFile(name, "old launcher");
  PublishVersion(1, "LauncherVer=4\r\n");
  // Signed by the service, so only its size keeps it out.
  const std::string binary(2000000, 'L');
  server_.Serve("/" + name, binary);
  server_.Serve("/" + name + ".sig", signer.Sign(binary));
  EXPECT_EQ(UpdateRun(false), UpdateOutcome::kFailed);
  ExpectOneRetryFor("\r\nОтвет сервера слишком велик\r\n");
  // Compared inside EXPECT_TRUE so that a failure does not print a launcher of up to two million
  // bytes.
  EXPECT_TRUE(dir_.ReadFile(name) == "old launcher");
  // A partial download may remain under the .new name, but it must not have grown past the bound.
  EXPECT_LE(platform::FileSize(dir_.ProgramDir() + name + ".new"), 1500000);
}

TEST_F(BoundedTransfersTest, AGuildIconIndexPastItsBoundIsNotStored) {
  WriteIni("Version=1\r\n");
  PublishVersion(1);
  png_test::PngImage picture = png_test::Counting(32, 32, PNG_COLOR_TYPE_RGBA);
  picture.comment_size = 200;
  const std::string endpoint = "/klan/getfile.php";
  server_.Serve(endpoint + "?f=3", "5");
  server_.Serve(endpoint + "?f=1", png_test::WritePng(picture));
  // The index is 20 + 10000 + 2 = 10022 bytes against a bound of 4096. Its first line arrives
  // whole before the cut, so a shortened index could pass for a usable one if the run went on with
  // it.
  server_.Serve(endpoint + "?f=2", "iconlist_guild.dds\r\n" + std::string(10000, 'g') + "\r\n");
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  ExpectOneRetryFor("\r\nОтвет сервера слишком велик\r\n");
  // WriteIni put no GuildIconVer in the file, so reading the default 0 shows that no new icon
  // version was recorded.
  EXPECT_EQ(shell::ReadIniInteger("Options", "GuildIconVer", 0), 0);
  const std::string archive = dir_.ProgramDir() + "element\\surfaces.pck";
  // The archive may be absent or already created when the index fails; both are accepted, as long
  // as an existing one has a readable table without entries.
  if (platform::FileExists(archive)) {
    pck::atableentry t;
    ASSERT_TRUE(pck::ReadFileTable(archive, t, std::nullopt));
    EXPECT_TRUE(t.empty());
  }
  // What arrived before the cut is all that was written.
  EXPECT_LE(platform::FileSize(dir_.ProgramDir() + update::kIconTxt), 4096);
}

}  // namespace
}  // namespace verify

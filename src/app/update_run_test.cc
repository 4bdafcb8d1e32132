#include "app/update_run.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "check/run_texts.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "net/transfer_limits_test_helper.h"
#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/archive_conversion.h"
#include "update/archive_templates.h"
#include "update/base64.h"
#include "update/encode_path.h"
#include "update/game_launch_test_helper.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/self_update.h"
#include "update/test_signer.h"
#include "update/update_state.h"

namespace verify {
namespace {

using shell::App;
using testing_util::HttpTestServer;

TEST(MergeUpdateListTest, LaterListsWinANameOnceTheFirstSpellingKept) {
  std::vector<std::string> merged;
  UpdateListMerge merge(merged);
  ASSERT_TRUE(MergeUpdateList(
      {"Data\\A.txt=111", "b.txt=222", "c.txt=333", "no equals sign", "=444"}, merge));
  ASSERT_TRUE(MergeUpdateList({"data\\a.TXT=555", "B.TXT=", "d.txt=666"}, merge));
  ASSERT_TRUE(MergeUpdateList({"c.txt=777", "gone.txt="}, merge));
  EXPECT_EQ(merged, (std::vector<std::string>{"Data\\A.txt=555", "c.txt=777", "d.txt=666"}));
  // The indices followed the removal: a later change of d.txt lands on d.txt.
  ASSERT_TRUE(MergeUpdateList({"D.txt=888"}, merge));
  EXPECT_EQ(merged.back(), "d.txt=888");
}

// Removals compact the list once: what stays keeps its order and its index, a name removed and
// listed again in the same list goes to the end, and a later change lands on the right line.
TEST(MergeUpdateListTest, ManyRemovalsKeepTheOrderOfWhatStays) {
  std::vector<std::string> merged;
  UpdateListMerge merge(merged);
  std::vector<std::string> added, removals;
  for (int i = 0; i < 1000; ++i) added.push_back("f" + std::to_string(i) + "=" + std::to_string(i));
  ASSERT_TRUE(MergeUpdateList(added, merge));
  for (int i = 1; i < 1000; i += 2) removals.push_back("F" + std::to_string(i) + "=");
  removals.push_back("f3=back");
  removals.push_back("f4=four");
  ASSERT_TRUE(MergeUpdateList(removals, merge));
  ASSERT_TRUE(MergeUpdateList({"f998=last even", "F3=again"}, merge));
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; i += 2) {
    expected.push_back("f" + std::to_string(i) + "=" +
                       (i == 4     ? "four"
                        : i == 998 ? "last even"
                                   : std::to_string(i)));
  }
  expected.push_back("f3=again");
  EXPECT_EQ(merged, expected);
  for (size_t at = 0; at < merged.size(); ++at) {
    const std::string name = merged[at].substr(0, merged[at].find('='));
    EXPECT_EQ(merge.Find(name), at) << name;
    EXPECT_EQ(merge.Find("F" + name.substr(1)), at) << name;
  }
  for (int i = 5; i < 1000; i += 2) {
    EXPECT_EQ(merge.Find("f" + std::to_string(i)), std::string::npos) << i;
  }
}

// The merged lines are bounded by what they cost held, as one list is: lists that each pass may
// not add up past the bound, while lines that replace or remove others cost nothing more.
TEST(MergeUpdateListTest, MergedLinesPastTheHeldBoundAreRefused) {
  net::TransferLimits limits;
  std::vector<std::string> lines;
  uint64_t cost = 0;
  for (int i = 0; i < 100; ++i) {
    lines.push_back("models\\npc\\item_" + std::to_string(1000 + i) +
                    ".ski=" + std::string(32, 'A'));
    cost += update::HeldListLineBytes(lines.back().size());
  }
  // Room for these lines and the index, not for twice the lines.
  limits.list_held = cost + 1024 * 8 + cost / 2;
  net::SetTransferLimitsForTesting(limits);
  std::vector<std::string> merged;
  UpdateListMerge merge(merged);
  EXPECT_TRUE(MergeUpdateList(lines, merge));
  std::vector<std::string> again = lines;
  for (std::string& line : again) line.back() = 'B';  // the same names, new values
  EXPECT_TRUE(MergeUpdateList(again, merge));
  EXPECT_EQ(merged, again);
  std::vector<std::string> more;
  for (const std::string& line : lines) more.push_back("other\\" + line);
  EXPECT_FALSE(MergeUpdateList(more, merge));
  EXPECT_LT(merged.size(), lines.size() * 2);
  // Removing names makes room again.
  std::vector<std::string> removals;
  for (const std::string& line : lines) removals.push_back(line.substr(0, line.find('=') + 1));
  EXPECT_TRUE(MergeUpdateList(removals, merge));
  EXPECT_TRUE(MergeUpdateList(more, merge));
  update::ResetUpdateState();
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartUpdateClient(dir_, server_, {"models"});
    WriteIni("");
    record_.Level = 0;
  }
  void TearDown() override { test::EndClient(); }

  void WriteIni(const std::string& options) {
    test::WriteClientIni(dir_, server_, options);
    App().CurrentVersion =
        shell::IniFile::Load(dir_.Child("launcher.ini")).ReadInteger("Options", "Version", 1);
  }

  std::string KeyValue(const pck::ProtectKeyRec& record) {
    return update::EncodeProtectKey(record, update::kDefaultProtectPassword);
  }

  void PublishVersion(int version, const std::string& extra = "") {
    server_.Serve("/version.ini", "Version=" + std::to_string(version) +
                                      "\r\nProtectKey=" + KeyValue(record_) + "\r\n" + extra);
  }

  void PublishList(int n, const std::vector<std::string>& lines) {
    server_.Serve("/update" + std::to_string(n) + ".list", update::EncodeListFile(lines, record_));
  }

  void PublishFile(const std::string& name, const std::string& content) {
    test::Publish(server_, name, content);
  }

  static std::string Line(const std::string& name, const std::string& content) {
    return test::Line(name, content);
  }

  int IniValue(const char* key, int def) {
    return shell::IniFile::Load(dir_.Child("launcher.ini")).ReadInteger("Options", key, def);
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  HttpTestServer server_;
  pck::ProtectKeyRec record_;
};

TEST_F(UpdateRunTest, FetchesEveryMissingListInOrderAndInstallsTheMergedResult) {
  WriteIni("Version=5\r\n");
  PublishVersion(8);
  PublishList(6, {Line("Shared.txt", "from 6"), Line("six.txt", "6")});
  PublishList(7, {Line("seven.txt", "7")});
  PublishList(8, {Line("shared.TXT", "from 8")});
  PublishFile("shared.txt", "from 8");
  PublishFile("six.txt", "6");
  PublishFile("seven.txt", "7");

  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpdated) << ui_.LogText();
  std::vector<std::string> lists;
  for (const auto& r : server_.Requests()) {
    if (r.path.find(".list") != std::string::npos) lists.push_back(r.path);
  }
  EXPECT_EQ(lists, (std::vector<std::string>{"/update6.list", "/update7.list", "/update8.list"}));
  EXPECT_TRUE(ui_.LogContains("Загрузка списка файлов 1 из 3..."));
  EXPECT_TRUE(ui_.LogContains("Загрузка списка файлов 3 из 3..."));
  EXPECT_EQ(UpdateList(), (std::vector<std::string>{Line("Shared.txt", "from 8"),
                                                    Line("six.txt", "6"), Line("seven.txt", "7")}));
  EXPECT_EQ(dir_.ReadFile("element/Shared.txt"), "from 8");
  EXPECT_EQ(App().CurrentVersion, 8);
  EXPECT_EQ(IniValue("Version", 1), 8);
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "update6.list"));
  ASSERT_FALSE(ui_.controls_enabled.empty());
  EXPECT_TRUE(ui_.controls_enabled.back());
  EXPECT_FALSE(ui_.stop_visible);
}

TEST_F(UpdateRunTest, UpToDateClientNeedsNothing) {
  WriteIni("Version=3\r\n");
  PublishVersion(3);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kUpToDate);
  EXPECT_TRUE(ui_.LogContains("Обновление не требуется."));
  EXPECT_EQ(ui_.TextsIn(shell::kLightGreen), std::vector<std::string>{"Обновление не требуется."});
  EXPECT_EQ(server_.RequestCount("/update4.list"), 0u);
}

TEST_F(UpdateRunTest, AnIncompleteUpdateDoesNotAdvanceTheInstalledNumber) {
  WriteIni("Version=1\r\n");
  PublishVersion(2);
  PublishList(2, {Line("a.txt", "A")});
  server_.Serve("/element/" + net::ToUrlPath(update::EncodePath("a.txt")), "not zlib at all", 200);
  ui_.default_retry = false;
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_EQ(App().CurrentVersion, 1);
  EXPECT_EQ(IniValue("Version", 1), 1);
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\a.txt"));
}

TEST_F(UpdateRunTest, VersionDocumentOf400CharactersIsIgnored) {
  WriteIni("Version=1\r\n");
  // "Version=1\r\nProtectKey=...\r\n" + padding: 399 counted characters are used, 400 are not.
  std::string head = "Version=2\r\nProtectKey=" + KeyValue(record_) + "\r\n";
  for (size_t total : {size_t{399}, size_t{400}}) {
    SCOPED_TRACE(total);
    std::string pad = "X=" + std::string(total - head.size() - 4, 'p') + "\r\n";
    server_.Serve("/version.ini", head + pad);
    ui_.fragments.clear();
    UpdateRun();
    EXPECT_EQ(App().LatestVersion, total == 399 ? 2 : -1);
  }
}

TEST_F(UpdateRunTest, MissingOrBadKeysEndTheRun) {
  struct Case {
    const char* name;
    std::string document;
    std::string options;
    const char* message;
  };
  pck::ProtectKeyRec level3;
  level3.Level = 3;
  level3.Key1 = 0x11111111;
  level3.Key2 = 0x22222222;
  const Case cases[] = {
      {"no key", "Version=2\r\n", "", "Для продолжения работы укажите ключ защиты"},
      {"garbled key", "Version=2\r\nProtectKey=PK_%%%%%%%%%%%%\r\n", "",
       "Ошибка расшифровки ключа защиты"},
      {"level raise without the old key", "Version=2\r\nProtectKey=" + KeyValue(level3) + "\r\n",
       "PL=1\r\n", "Для продолжения работы укажите ключ защиты"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(c.options);
    shell::ReadStartupOptions();
    server_.Serve("/version.ini", c.document);
    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
    EXPECT_EQ(ui_.TextsIn(shell::kRed).back(), c.message);
  }
  // TestVersion: no version document, so no key either.
  WriteIni("TestVersion=9\r\n");
  shell::ReadStartupOptions();
  App().VersionInfo.clear();
  size_t before = server_.RequestCount("/version.ini");
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_EQ(server_.RequestCount("/version.ini"), before);
  EXPECT_TRUE(ui_.LogContains("Тестирование обновления 9"));
}

// A published key that fails (a garbled value, or a record whose tail is shorter than the
// writer puts down) converts nothing and leaves the last good record in force.
TEST_F(UpdateRunTest, RefusedKeysConvertNothingAndKeepTheLastGoodRecord) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\a.txt", "model a");
  dir_.WriteFile("element/models.pck", b.Build());
  WriteIni("Version=1\r\n");
  shell::ReadStartupOptions();
  record_.Level = 1;
  record_.Key1 = 0x01020304;
  PublishVersion(1);
  rbutClick();
  ASSERT_EQ(pck::Engine().ProtectRec, record_);
  const int level = IniValue("PL", 0);
  ASSERT_EQ(level, 1);
  const std::string archive = dir_.ReadFile("element/models.pck");

  pck::ProtectKeyRec short_tail;
  short_tail.Level = 4;
  short_tail.Key1 = 0x11111111;
  short_tail.Key2 = 0x22222222;
  short_tail.TailSize = 200;
  for (const std::string& value : {KeyValue(short_tail), std::string("PK_%%%%%%%%%%%%")}) {
    SCOPED_TRACE(value);
    server_.Serve("/version.ini", "Version=1\r\nProtectKey=" + value + "\r\n");
    ui_.fragments.clear();
    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
    EXPECT_EQ(ui_.TextsIn(shell::kRed).back(), "Ошибка расшифровки ключа защиты");
    EXPECT_FALSE(ui_.LogContains("Конвертирование"));
    EXPECT_TRUE(dir_.ReadFile("element/models.pck") == archive);
    EXPECT_EQ(IniValue("PL", 0), level);
    EXPECT_EQ(pck::Engine().ProtectRec, record_);
  }
  // A raise whose old key is refused: neither record changes, and nothing is converted.
  pck::ProtectKeyRec level3 = short_tail;
  level3.Level = 3;
  server_.Serve("/version.ini", "Version=1\r\nProtectKey=" + KeyValue(level3) +
                                    "\r\nOldProtectKey=" + KeyValue(short_tail) + "\r\n");
  ui_.fragments.clear();
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_EQ(ui_.TextsIn(shell::kRed).back(), "Ошибка расшифровки ключа защиты");
  EXPECT_TRUE(dir_.ReadFile("element/models.pck") == archive);
  EXPECT_EQ(pck::Engine().ProtectRec, record_);
  EXPECT_FALSE(pck::Engine().OldProtectRec.has_value());
}

TEST_F(UpdateRunTest, NonNumericVersionShowsTheGeneralErrorBox) {
  server_.Serve("/version.ini", "Version=abc\r\nProtectKey=" + KeyValue(record_) + "\r\n");
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].substr(0, 9), "Download.");
  EXPECT_NE(ui_.messages[0].find(
                "\r\nВозможно что-то блокирует доступ лаунчера в интернет.\r\nПопробуйте "
                "повторить действие с выключенным антивирусом"),
            std::string::npos);
}

// A raise of the protection level converts every archive; one that cannot be converted keeps PL
// where it was, so the next run tries again, and archives done already are left alone.
TEST_F(UpdateRunTest, ProtectionRaiseConvertsArchivesAndRecordsTheLevelWhenAllAreDone) {
  update::AddArchiveTemplate("gfx", "gfx\\", "");
  update::AddArchiveTemplate("broken", "broken\\", "");
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\a.txt", "model a");
  dir_.WriteFile("element/models.pck", b.Build());
  pck_test::ArchiveBuilder g;
  g.AddFile("gfx\\b.txt", "gfx b");
  dir_.WriteFile("element/gfx.pck", g.Build());
  dir_.WriteFile("element/broken.pck",
                 "not an archive at all, and long enough to look like one....");
  WriteIni("Version=1\r\n");
  record_.Level = 3;
  record_.Key1 = 0x01020304;
  record_.Key2 = 0x0A0B0C0D;
  PublishVersion(1);

  rbutClick();
  EXPECT_TRUE(ui_.LogContains("Конвертирование models.pck...готово"));
  EXPECT_TRUE(ui_.LogContains("Конвертирование broken.pck...ошибка"));
  EXPECT_EQ(IniValue("PL", 0), 0);
  pck::atableentry t;
  ASSERT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\models.pck", t, record_));
  ASSERT_EQ(t.size(), 1u);
  {
    pck::TPckStream f(dir_.ProgramDir() + "element\\models.pck", platform::OpenMode::kReadShared);
    EXPECT_EQ(pck::EntryMD5Hex(f, t[0]), update::Md5Hex("model a"));
  }

  // The broken archive is gone by the next run: everything is converted and PL recorded.
  platform::DeleteFile(dir_.ProgramDir() + "element\\broken.pck");
  ui_.fragments.clear();
  rbutClick();
  EXPECT_TRUE(ui_.LogContains("Конвертирование gfx.pck...готово"));
  EXPECT_EQ(IniValue("PL", 0), 3);
  EXPECT_EQ(IniValue("Pck", 0), 1);
  EXPECT_EQ(App().ProtectLevel, 3);
  ASSERT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\gfx.pck", t, record_));

  // The same level again converts nothing.
  ui_.fragments.clear();
  rbutClick();
  EXPECT_FALSE(ui_.LogContains("Конвертирование"));
}

// A client shipped without PL (as from the publisher's folder) whose archives carry level 1: the
// archives' trailers say so, and the raise to level 2 reads them with the previous record.
TEST_F(UpdateRunTest, WithoutPLTheArchivesTrailersGiveTheLevelTheyAreReadAt) {
  pck::ProtectKeyRec old_record;
  old_record.Level = 1;
  const std::string pck = dir_.ProgramDir() + "element\\models.pck";
  ASSERT_TRUE(pck::CreateEmptyPckAt(pck, old_record, update::kDefaultProtectPassword));
  dir_.WriteFile("source/models/a.txt", "model a");
  ASSERT_EQ(pck::AddFilesWith(pck, dir_.ProgramDir() + "source", {"models\\a.txt"}, {}, old_record),
            0);
  EXPECT_EQ(pck::ArchiveProtectLevel(pck), 1);
  WriteIni("Version=1\r\n");
  shell::ReadStartupOptions();
  record_.Level = 2;
  record_.Key1 = 0x01020304;
  record_.Key2 = 0x0A0B0C0D;
  PublishVersion(1, "OldProtectKey=" + KeyValue(old_record) + "\r\n");

  EXPECT_NE(rbutClick(), UpdateOutcome::kFailed) << ui_.LogText();
  EXPECT_TRUE(ui_.LogContains("Конвертирование models.pck...готово")) << ui_.LogText();
  EXPECT_EQ(IniValue("PL", 0), 2);
  pck::atableentry t;
  ASSERT_TRUE(pck::ReadFileTable(pck, t, record_));
  ASSERT_EQ(t.size(), 1u);
  pck::TPckStream f(pck, platform::OpenMode::kReadShared);
  EXPECT_EQ(pck::EntryMD5Hex(f, t[0]), update::Md5Hex("model a"));
}

// A conversion that fails ends the run before any archive is touched further, and a check in the
// same process does not take the unconverted archive for damaged. A damaged archive (it reads with
// no record) is passed over: there is nothing to convert and the check may recreate it.
TEST_F(UpdateRunTest, AFailedConversionEndsTheRunAndLeavesEveryArchiveAsItWas) {
  update::Updater().ArchiveTemplates.clear();
  update::AddArchiveTemplate("broken", "broken\\", "");
  update::AddArchiveTemplate("models", "models\\", "");
  update::AddArchiveTemplate("gfx", "gfx\\", "");
  dir_.WriteFile("element/broken.pck", "not an archive at all, and long enough to look like one");
  // Level 1 behind a trailer this launcher did not write: nothing tells its level.
  pck_test::ArchiveBuilder b;
  b.key = pck_test::BuildKey{1};
  b.trailer = pck_test::FakeTrailer();
  b.AddFile("models\\a.txt", "model a");
  const std::string models = b.Build();
  dir_.WriteFile("element/models.pck", models);
  pck_test::ArchiveBuilder g;
  g.AddFile("gfx\\b.txt", "gfx b");
  const std::string gfx = g.Build();
  dir_.WriteFile("element/gfx.pck", gfx);
  WriteIni("Version=1\r\n");
  shell::ReadStartupOptions();
  record_.Level = 2;
  record_.Key1 = 0x01020304;
  record_.Key2 = 0x0A0B0C0D;
  PublishVersion(1);
  ui_.default_confirm = true;
  auto red_line_for = [&](const std::string& name) {
    for (const std::string& text : ui_.TextsIn(shell::kRed)) {
      if (text.rfind("Ошибка конвертирования архива " + name, 0) == 0) return true;
    }
    return false;
  };

  {
    // Another writer holds models.pck: its conversion cannot be written.
    pck::TPckStream held(dir_.ProgramDir() + "element\\models.pck",
                         platform::OpenMode::kReadWriteExclusive);
    EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  }
  EXPECT_TRUE(ui_.LogContains("Конвертирование broken.pck...ошибка")) << ui_.LogText();
  EXPECT_TRUE(red_line_for("broken.pck"));
  EXPECT_TRUE(ui_.LogContains("Конвертирование models.pck...ошибка")) << ui_.LogText();
  EXPECT_TRUE(red_line_for("models.pck"));
  EXPECT_FALSE(ui_.LogContains("Конвертирование gfx.pck"));
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(dir_.ReadFile("element/models.pck") == models);
  EXPECT_TRUE(dir_.ReadFile("element/gfx.pck") == gfx);
  EXPECT_EQ(IniValue("PL", -1), -1);
  EXPECT_EQ(IniValue("Version", 1), 1);

  // A check after it (as launcher-cli check runs one) stops at the archive that waits for its
  // conversion instead of offering to delete it.
  App().StopRequested = false;
  std::vector<std::string> list = {Line("models\\a.txt", "model a")};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(ui_.LogContains("Архив models.pck не переведен на новый ключ защиты"))
      << ui_.LogText();
  EXPECT_TRUE(dir_.ReadFile("element/models.pck") == models);

  // Once it can be written, the next run converts the archives; the damaged one still keeps PL
  // from being recorded.
  ui_.fragments.clear();
  App().StopRequested = false;
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed);
  EXPECT_TRUE(ui_.LogContains("Конвертирование models.pck...готово")) << ui_.LogText();
  EXPECT_TRUE(ui_.LogContains("Конвертирование gfx.pck...готово")) << ui_.LogText();
  pck::atableentry t;
  ASSERT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\models.pck", t, record_));
  ASSERT_EQ(t.size(), 1u);
  {
    pck::TPckStream f(dir_.ProgramDir() + "element\\models.pck", platform::OpenMode::kReadShared);
    EXPECT_EQ(pck::EntryMD5Hex(f, t[0]), update::Md5Hex("model a"));
  }
  EXPECT_EQ(IniValue("PL", -1), -1);
  platform::DeleteFile(dir_.ProgramDir() + "element\\broken.pck");
  ui_.fragments.clear();
  EXPECT_NE(rbutClick(), UpdateOutcome::kFailed) << ui_.LogText();
  EXPECT_EQ(IniValue("PL", -1), 2);
}

TEST_F(UpdateRunTest, RestoreArchivesRepairsFromSideFiles) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\a.txt", "model a");
  dir_.WriteFile("element/models.pck", b.Build());
  const std::string pck = dir_.ProgramDir() + "element\\models.pck";
  const std::string side = dir_.ProgramDir() + "element\\models.fileTable";
  // A side file next to a sound archive is stale and goes silently.
  pck::atableentry t;
  ASSERT_TRUE(pck::ReadFileTable(pck, t, std::nullopt));
  ASSERT_TRUE(pck::SaveFileTable(side, pck, pck::Engine().HeaderArchiveSize,
                                 pck::Engine().LastTableOffset));
  update::RestoreArchives();
  EXPECT_FALSE(platform::FileExists(side));
  EXPECT_TRUE(ui_.fragments.empty());
  // An archive cut at its table (as a run that died while storing leaves it) is put back.
  ASSERT_TRUE(pck::ReadFileTable(pck, t, std::nullopt));
  ASSERT_TRUE(pck::SaveFileTable(side, pck, pck::Engine().HeaderArchiveSize,
                                 pck::Engine().LastTableOffset));
  {
    pck::TPckStream f(pck, platform::OpenMode::kReadWriteExclusive);
    f.SetSize(static_cast<int64_t>(pck::Engine().LastTableOffset));
    f.Seek(f.Size());
    f.WriteBuffer("half-written entry data", 23);
  }
  update::RestoreArchives();
  EXPECT_TRUE(ui_.LogContains("Восстановление архива models.pck...готово"));
  EXPECT_FALSE(platform::FileExists(side));
  ASSERT_TRUE(pck::ReadFileTable(pck, t, std::nullopt));
  // A side file without its archive: reported, kept.
  ASSERT_TRUE(pck::SaveFileTable(side, pck, pck::Engine().HeaderArchiveSize,
                                 pck::Engine().LastTableOffset));
  platform::DeleteFile(pck);
  update::RestoreArchives();
  EXPECT_TRUE(ui_.LogContains("Восстановление архива models.pck...ошибка"));
  EXPECT_TRUE(platform::FileExists(side));
}

using update_test::TestSigner;

TEST_F(UpdateRunTest, SelfUpdateInstallsOnlyASignedLauncherOfTheRightSize) {
  TestSigner signer, stranger;
  const std::string name = platform::LauncherFileName();
  struct Case {
    const char* what;
    size_t size;
    bool signed_by_service;
    bool installed;
  };
  const Case cases[] = {
      {"signed, exactly the minimum", 1000000, true, true},
      {"signed, one byte short", 999999, true, false},
      {"signed by someone else", 1000000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An unsigned version document: only the launcher is signed here.
    WriteIni("Version=1\r\nRequireSignedUpdates=0\r\nLauncherPublicKey=" + signer.PublicBase64() +
             "\r\n");
    dir_.WriteFile(name, "old launcher");
    PublishVersion(1, "LauncherVer=4\r\n");
    std::string binary(c.size, 'L');
    server_.Serve("/" + name, binary);
    server_.Serve("/" + name + ".sig", (c.signed_by_service ? signer : stranger).Sign(binary));
    ui_.fragments.clear();
    UpdateRun(false);
    EXPECT_EQ(dir_.ReadFile(name) == binary, c.installed);
    if (c.installed) {
      EXPECT_EQ(dir_.ReadFile(name + ".old"), "old launcher");
      EXPECT_EQ(IniValue("LauncherBuild", 3), 4);
      EXPECT_EQ(update::InstalledLauncherBuild(), 4);
      platform::DeleteFile(dir_.ProgramDir() + name + ".old");
    } else {
      EXPECT_EQ(dir_.ReadFile(name), "old launcher");
      EXPECT_TRUE(ui_.LogContains("Получение обновления лаунчера...ошибка"));
    }
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + name + ".new"));
  }
}

TEST_F(UpdateRunTest, SelfUpdateThatCannotRenameKeepsTheOldLauncher) {
  TestSigner signer;
  const std::string name = platform::LauncherFileName();
  // An unsigned version document: only the launcher is signed here.
  WriteIni("Version=1\r\nRequireSignedUpdates=0\r\nLauncherPublicKey=" + signer.PublicBase64() +
           "\r\n");
  dir_.WriteFile(name, "old launcher");
  dir_.WriteFile(name + ".old", "left from an earlier update");
  PublishVersion(1, "LauncherVer=4\r\n");
  std::string binary(1000000, 'N');
  server_.Serve("/" + name, binary);
  server_.Serve("/" + name + ".sig", signer.Sign(binary));
  EXPECT_EQ(UpdateRun(false), UpdateOutcome::kFailed);
  EXPECT_TRUE(ui_.LogContains("Ошибка обновления: не удается переименовать файл " + name + ".old"));
  EXPECT_EQ(dir_.ReadFile(name), "old launcher");
}

}  // namespace
}  // namespace verify

namespace verify {
namespace {

// The full check command's ways out: each refusal says why, changes nothing and leaves the
// window usable; a run that went through clears the first-start and interrupted-check marks.
TEST_F(UpdateRunTest, FullCheckCommandBranches) {
  struct Case {
    const char* name;
    int latest;
    const char* options;
    bool answer;
    const char* list_body;  // nullptr: not published (404)
    bool result;
    const char* red;  // expected red text, or nullptr
  };
  const std::string good_list = update::EncodeListFile({Line("a.txt", "A")}, record_);
  const Case cases[] = {
      {"no version document", -1, "", true, "", false, "Последняя версия обновления не получена!"},
      {"question declined", 3, "", false, "", false, nullptr},
      {"list missing", 3, "", true, nullptr, false, "Ошибка соединения с сервером обновлений."},
      {"list unreadable", 3, "", true, "not a list file", false, "Ошибка загрузки файла"},
      {"first start", 3, "FirstRun=1\r\n", true, "good", true, nullptr},
      {"interrupted check", 3, "CheckFails=1\r\n", true, "good", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(std::string("Version=3\r\n") + c.options);
    shell::ReadStartupOptions();
    App().LatestVersion = c.latest;
    pck::Engine().ProtectRec = record_;
    dir_.WriteFile("element/a.txt", "old");
    PublishFile("a.txt", "A");
    if (c.list_body == nullptr) {
      server_.Serve("/md5files.list", "", 404);
    } else {
      server_.Serve("/md5files.list",
                    std::string(c.list_body) == "good" ? good_list : std::string(c.list_body));
    }
    ui_.fragments.clear();
    ui_.questions.clear();
    ui_.controls_enabled.clear();
    ui_.default_confirm = c.answer;
    ui_.default_retry = false;
    const size_t requests = server_.RequestCount("/md5files.list");

    EXPECT_EQ(CheckButClick(), c.result) << ui_.LogText();

    const bool asked = std::string(c.options).empty() && c.latest >= 0;
    EXPECT_EQ(ui_.questions.size(), asked ? 1u : 0u);
    const bool fetched = c.latest >= 0 && (c.answer || !asked);
    EXPECT_EQ(server_.RequestCount("/md5files.list"), requests + (fetched ? 1 : 0));
    if (c.red != nullptr) {
      auto red = ui_.TextsIn(shell::kRed);
      EXPECT_NE(std::find(red.begin(), red.end(), c.red), red.end()) << ui_.LogText();
    }
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), c.result ? "A" : "old");
    if (c.result) {
      EXPECT_TRUE(ui_.LogContains("Проверка завершена"));
      EXPECT_EQ(IniValue("FirstRun", 0), 0);
      EXPECT_EQ(IniValue("CheckFails", 0), 0);
      EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "md5files.list"));
    }
    if (!ui_.controls_enabled.empty()) {
      EXPECT_TRUE(ui_.controls_enabled.back());
    }
    EXPECT_FALSE(ui_.stop_visible);
  }
}

// A server may send lists that each pass every bound of a transfer but that the run would have to
// hold past what a list may cost: the update run refuses the merge of lists that add up past it,
// the full check a full list past it, each as an unreadable list, and neither installs anything.
TEST_F(UpdateRunTest, ListsPastTheHeldBoundAreRefusedAsUnreadable) {
  std::vector<std::string> first, second;
  uint64_t cost = 0;
  for (int i = 0; i < 200; ++i) {
    first.push_back(Line("data\\first" + std::to_string(i) + ".bin", "1"));
    second.push_back(Line("data\\second" + std::to_string(i) + ".bin", "2"));
    cost += update::HeldListLineBytes(first.back().size());
  }
  // Room for one list and the name index, not for both lists.
  net::TransferLimits limits;
  limits.list_held = cost + 1024 * 8 + cost / 2;
  net::SetTransferLimitsForTesting(limits);
  WriteIni("Version=5\r\n");
  PublishVersion(7);
  PublishList(6, first);
  PublishList(7, second);
  EXPECT_EQ(rbutClick(), UpdateOutcome::kFailed) << ui_.LogText();
  auto red = ui_.TextsIn(shell::kRed);
  EXPECT_NE(std::find(red.begin(), red.end(), "Ошибка загрузки файла"), red.end()) << ui_.LogText();
  EXPECT_EQ(server_.RequestCount("/update7.list"), 1u);
  EXPECT_EQ(IniValue("Version", 1), 5);
  EXPECT_EQ(App().CurrentVersion, 5);

  // The full check: the two lists' lines as one full list.
  std::vector<std::string> full = first;
  full.insert(full.end(), second.begin(), second.end());
  server_.Serve("/md5files.list", update::EncodeListFile(full, record_));
  ui_.fragments.clear();
  App().LatestVersion = 7;
  pck::Engine().ProtectRec = record_;
  ui_.default_confirm = true;
  EXPECT_FALSE(CheckButClick()) << ui_.LogText();
  red = ui_.TextsIn(shell::kRed);
  EXPECT_NE(std::find(red.begin(), red.end(), "Ошибка загрузки файла"), red.end()) << ui_.LogText();
  EXPECT_FALSE(ui_.LogContains("Проверка файлов клиента"));
  EXPECT_EQ(IniValue("Version", 1), 5);
  update::ResetUpdateState();
}

}  // namespace
}  // namespace verify

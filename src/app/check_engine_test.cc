#include "check/check_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>  // chmod
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <random>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "check/client_test_helper.h"
#include "check/full_check_thread.h"
#include "check/run_texts.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/ini_file.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "testing/file_size_limit.h"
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
using testing_util::HttpTestServer;

using test::Line;

class CheckEngineTest : public test::CheckClientTest {
 protected:
  CheckEngineTest() : CheckClientTest({"models", "gfx"}) {}
  void SetUp() override {
    CheckClientTest::SetUp();
    dir_.WriteFile("element/readme.txt", "");
  }

  std::string ArchivePath(const std::string& name) {
    return dir_.ProgramDir() + "element\\" + name + ".pck";
  }

  // name -> MD5 of every entry of an archive, read back through the engine.
  std::map<std::string, std::string> ArchiveDigests(const std::string& name) {
    pck::atableentry t;
    EXPECT_TRUE(pck::ReadFileTable(ArchivePath(name), t, std::nullopt))
        << pck::Engine().LastPckError;
    std::map<std::string, std::string> out;
    pck::TPckStream f(ArchivePath(name), platform::OpenMode::kReadShared);
    for (const auto& e : t) out[e.PathUtf8()] = pck::EntryMD5Hex(f, e);
    return out;
  }

  int IniVersion() {
    return shell::IniFile::Load(dir_.Child("launcher.ini")).ReadInteger("Options", "Version", 1);
  }
};

TEST_F(CheckEngineTest, BringsArchiveEntriesAndLooseFilesToTheList) {
  // An existing archive: one entry right, one to replace (stored raw), one to add.
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\same.txt", "unchanged content");
  b.AddFile("models\\old.txt", "old", false);
  dir_.WriteFile("element/models.pck", b.Build());
  // A read-only loose file to replace.
  dir_.WriteFile("element/config/settings.cfg", "old settings");
  ::chmod(dir_.Child("element/config/settings.cfg").c_str(), 0444);

  const std::string big(200000, 'x');  // compresses well: stored compressed
  const std::vector<std::pair<std::string, std::string>> files = {
      {"models\\same.txt", "unchanged content"},
      {"models\\old.txt", "new content of old.txt"},
      {"models\\New\\Big.dat", big},
      {"models\\empty.bin", ""},
      {"gfx\\tiny", "ab"},  // the archive is absent: created empty first
      {"config\\settings.cfg", "new settings"},
      {"newdir\\sub\\file.txt", "loose file in new folders"},
  };
  std::vector<std::string> list;
  for (const auto& [name, content] : files) {
    list.push_back(Line(name, content));
    if (name != "models\\same.txt") Publish(name, content);
  }

  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);

  auto models = ArchiveDigests("models");
  EXPECT_EQ(models.size(), 4u);
  EXPECT_EQ(models["models\\same.txt"], update::Md5Hex("unchanged content"));
  EXPECT_EQ(models["models\\old.txt"], update::Md5Hex("new content of old.txt"));
  EXPECT_EQ(models["models\\new\\big.dat"], update::Md5Hex(big));
  EXPECT_EQ(models["models\\empty.bin"], update::Md5Hex(""));
  auto gfx = ArchiveDigests("gfx");
  EXPECT_EQ(gfx["gfx\\tiny"], update::Md5Hex("ab"));
  EXPECT_EQ(dir_.ReadFile("element/config/settings.cfg"), "new settings");
  EXPECT_EQ(dir_.ReadFile("element/newdir/sub/file.txt"), "loose file in new folders");
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\config\\settings.cfg.part"));
  // The unchanged entry was not fetched; side files are gone after the run.
  EXPECT_EQ(
      server_.RequestCount("/element/" + net::ToUrlPath(update::EncodePath("models\\same.txt"))),
      0u);
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\models.fileTable"));

  EXPECT_TRUE(ui_.LogContains("Создание gfx.pck...готово"));
  EXPECT_TRUE(ui_.LogContains("Обновления установлены."));
  EXPECT_TRUE(ui_.LogContains("Затраченное время: "));
  EXPECT_EQ(App().CurrentVersion, 7);
  EXPECT_EQ(IniVersion(), 7);
  EXPECT_EQ(Checks().CheckResumeIndex, 0u);

  // A second run finds everything right and fetches nothing.
  size_t requests = server_.Requests().size();
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_EQ(server_.Requests().size(), requests);
}

TEST_F(CheckEngineTest, StarterRefusals) {
  std::vector<std::string> empty;
  std::vector<std::string> one = {Line("a.txt", "a")};
  App().LatestVersion = -1;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &one, ""), RunResult::kNotStarted);
  App().LatestVersion = 3;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, nullptr, ""), RunResult::kNotStarted);
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &empty, ""), RunResult::kNotStarted);
  auto red = ui_.TextsIn(shell::kRed);
  ASSERT_EQ(red.size(), 3u);
  EXPECT_EQ(red[0], "Последняя версия обновления не получена!");
  EXPECT_EQ(red[1], "Ошибка инициализации списка файлов");
  EXPECT_EQ(red[2], "C\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA файлов обновления пуст");  // Latin C
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CheckEngineTest, BrokenAndEscapingNamesAreSkippedAndReported) {
  Publish("good.txt", "good");
  std::vector<std::string> list = {
      "data\\a?.txt=" + update::Md5Hex("x"),
      "..\\outside.txt=" + update::Md5Hex("x"),
      "data\\..\\..\\outside.txt=" + update::Md5Hex("x"),
      "C:\\windows\\x.dll=" + update::Md5Hex("x"),
      "line without equals sign",
      "=" + update::Md5Hex("x"),
      "Surfaces\\IconSet\\IconList_Guild.dds=" + update::Md5Hex("x"),
      Line("good.txt", "good"),
  };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_TRUE(ui_.LogContains("Битое имя файла data\\a?.txt пропущено"));
  EXPECT_TRUE(ui_.LogContains("Битое имя файла ..\\outside.txt пропущено"));
  EXPECT_TRUE(ui_.LogContains("Битое имя файла data\\..\\..\\outside.txt пропущено"));
  EXPECT_TRUE(ui_.LogContains("Битое имя файла c:\\windows\\x.dll пропущено"));
  EXPECT_FALSE(ui_.LogContains("iconlist_guild"));
  EXPECT_FALSE(platform::FileExists(dir_.path() + "/outside.txt"));
  EXPECT_EQ(dir_.ReadFile("element/good.txt"), "good");
  std::string log = dir_.ReadFile("launcher.log");
  EXPECT_FALSE(log.empty());  // the broken names are also in the log file
}

TEST_F(CheckEngineTest, AFetchedCopyWithTheWrongContentIsOfferedForRetryAndNeverStored) {
  std::vector<std::string> list = {Line("models\\a.txt", "right"), Line("loose.txt", "right")};
  Publish("models\\a.txt", "wrong");
  Publish("loose.txt", "wrong");
  dir_.WriteFile("element/loose.txt", "original");
  // The first retry dialog gets the right copy published, then retries; the second declines.
  int shown = 0;
  ui_.retry_handler = [&](shell::RetryDialog& dialog) {
    ++shown;
    if (shown == 1) {
      EXPECT_NE(dialog.ErrorLabel().find("Ошибка загрузки файла models\\a.txt\r\n"),
                std::string::npos);
      Publish("models\\a.txt", "right");
      return true;
    }
    return false;
  };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ArchiveDigests("models")["models\\a.txt"], update::Md5Hex("right"));
  // The loose file was fetched twice and declined: the original stays.
  EXPECT_EQ(dir_.ReadFile("element/loose.txt"), "original");
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\loose.txt.part"));
  EXPECT_TRUE(ui_.LogContains("отменено"));
  EXPECT_EQ(IniVersion(), 1);
  EXPECT_EQ(App().CurrentVersion, 1);
}

TEST_F(CheckEngineTest, DamagedArchiveAnsweredNoStopsAndYesRecreatesIt) {
  dir_.WriteFile("element/models.pck", "garbage, not an archive at all....................");
  std::vector<std::string> list = {Line("models\\a.txt", "A")};
  Publish("models\\a.txt", "A");

  ui_.confirm_answers = {false};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_TRUE(Checks().ArchiveOpenFailed);
  ASSERT_FALSE(ui_.questions.empty());
  EXPECT_EQ(ui_.questions[0].text,
            "Файл models.pck поврежден!\r\nДля корректной работы игрового клиента, вам нужно будет "
            "сделать проверку после удаления битого архива.\r\n\r\nУдалить битый архив и создать "
            "вместо него пустой?");
  EXPECT_EQ(dir_.ReadFile("element/models.pck").substr(0, 7), "garbage");

  App().StopRequested = false;  // as every command does before it starts the engine
  ui_.confirm_answers = {true};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted) << ui_.LogText();
  EXPECT_TRUE(ui_.LogContains("Удален битый архив models.pck"));
  EXPECT_EQ(ArchiveDigests("models")["models\\a.txt"], update::Md5Hex("A"));
}

TEST_F(CheckEngineTest, DuplicatesAreReportedAndVanishWhenTheTableIsRewritten) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\dup.txt", "first");
  b.AddFile("models\\dup.txt", "second");
  dir_.WriteFile("element/models.pck", b.Build());
  std::vector<std::string> list = {Line("models\\dup.txt", "second"), Line("models\\n.txt", "n")};
  Publish("models\\n.txt", "n");
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_TRUE(ui_.LogContains("Удалено 1 дубликатов из models.pck"));
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests["models\\dup.txt"], update::Md5Hex("second"));
}

TEST_F(CheckEngineTest, StopDuringADownloadWritesTablesAndOffersToResume) {
  std::vector<std::string> list;
  for (int i = 0; i < 6; ++i) {
    std::string name = "models\\f" + std::to_string(i) + ".txt";
    list.push_back(Line(name, "content " + std::to_string(i)));
    Publish(name, "content " + std::to_string(i));
  }
  // The fourth file hangs; the stop button is pressed meanwhile.
  HttpTestServer::Response slow;
  slow.body = testing_util::ZlibCompress("content 3");
  slow.fault = HttpTestServer::Fault::kStall;
  slow.delay = std::chrono::seconds(20);
  server_.Serve("/element/" + net::ToUrlPath(update::EncodePath("models\\f3.txt")), slow);
  std::atomic<bool> quit{false};
  std::thread stopper([&] {
    while (!quit && server_.RequestCount(
                        "/element/" + net::ToUrlPath(update::EncodePath("models\\f3.txt"))) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    App().StopRequested = true;
  });
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kStopped);
  quit = true;
  stopper.join();
  server_.ReleaseWaiters();
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  EXPECT_EQ(Checks().CheckResumeIndex, 2u);
  // The entries stored before the stop are in the rewritten table; Version is untouched.
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests.size(), 3u);
  EXPECT_EQ(digests["models\\f2.txt"], update::Md5Hex("content 2"));
  EXPECT_EQ(IniVersion(), 1);
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\models.fileTable"));

  // The next run asks to continue: No starts over from line 0 (nothing to fetch up to 3).
  Publish("models\\f3.txt", "content 3");
  App().StopRequested = false;
  ui_.questions.clear();
  ui_.confirm_answers = {false};
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].text, "Продолжить проверку с места остановки?");
  EXPECT_TRUE(ui_.status_texts.size() > 0);
  EXPECT_EQ(ArchiveDigests("models").size(), 6u);

  // Yes continues from the saved line (checked again).
  Checks().CheckResumeIndex = 4;
  Checks().CheckResumeList = ResumeListIdentity(kCheckFinalMsg, list);
  ui_.confirm_answers = {true};
  ui_.status_texts.clear();
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  ASSERT_FALSE(ui_.status_texts.empty());
  EXPECT_EQ(ui_.status_texts.front(), "Проверка 4/6");
}

TEST_F(CheckEngineTest, ManualInstallFromAFolderWithAnEqualsSignInAName) {
  testing_util::TempDir source;
  source.WriteFile("element/a=b.txt", "with equals");
  source.WriteFile("element/models/x.dat", "archive entry from a folder");
  source.WriteFile("element/models/raw", "r");
  EXPECT_TRUE(ManualInstallFrom(source.path()));
  EXPECT_EQ(dir_.ReadFile("element/a=b.txt"), "with equals");
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests["models\\x.dat"], update::Md5Hex("archive entry from a folder"));
  EXPECT_EQ(digests["models\\raw"], update::Md5Hex("r"));
  EXPECT_TRUE(ui_.LogContains("Установка завершена"));
  EXPECT_TRUE(server_.Requests().empty());

  std::vector<std::string> lines;
  CollectFolderMD5(source.path() + "\\element\\", "", lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("a=b.txt", "with equals")), lines.end());
  EXPECT_EQ(lines.front().substr(0, 4), "a*b.");
}

// A pipe in the chosen folder would block the walk for good: only plain files are read, and what
// was passed over is reported.
TEST_F(CheckEngineTest, ManualInstallPassesOverPipesAndSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "needs mkfifo()";
#else
  testing_util::TempDir source;
  source.WriteFile("element/plain.txt", "plain");
  const std::string fifo = source.Child("element/pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Unblocks every reader that opens the pipe, so a run that reads it fails instead of hanging.
  std::atomic<bool> done{false}, unblocked{false};
  std::thread guard([&] {
    for (int i = 0; !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i < 200) continue;
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        unblocked = true;
        ::close(fd);
      }
    }
  });
  EXPECT_TRUE(ManualInstallFrom(source.path()));
  done = true;
  guard.join();
  EXPECT_FALSE(unblocked);
  EXPECT_EQ(dir_.ReadFile("element/plain.txt"), "plain");
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\pipe"));
  EXPECT_TRUE(ui_.LogContains("Пропущен не обычный файл pipe")) << ui_.LogText();
#endif
}

TEST_F(CheckEngineTest, ManualInstallWithoutElementFolder) {
  testing_util::TempDir source;
  EXPECT_FALSE(ManualInstallFrom(source.path()));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], "папка element не найдена, выберите правильный путь");
}

// Files are hashed ahead of the engine; a digest taken before the engine rewrote that file must
// not be used for a later line naming it again. Archive entries are hashed ahead only once their
// archive is open, so the first line opens it and the lines that matter come after the first
// window of lines hashed ahead.
TEST_F(CheckEngineTest, DigestsTakenAheadAreNotUsedForFilesTheRunRewrote) {
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    SetHashAheadWorkers(workers);
    dir_.WriteFile("element/x.txt", "old");
    pck_test::ArchiveBuilder b;
    b.AddFile("models\\opener.txt", "opens the archive");
    b.AddFile("models\\m.txt", "old model");
    dir_.WriteFile("element/models.pck", b.Build());
    Publish("x.txt", "new");
    Publish("models\\m.txt", "new model");
    std::vector<std::string> list = {Line("models\\opener.txt", "opens the archive")};
    auto pad = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        list.push_back(Line("pad" + std::to_string(i) + ".txt", ""));
        dir_.WriteFile("element/pad" + std::to_string(i) + ".txt", "");
      }
    };
    pad(0, static_cast<int>(kAheadLines) + 2);
    const std::pair<const char*, const char*> lines[] = {{"x.txt", "new"},
                                                         {"models\\m.txt", "new model"},
                                                         {"X.TXT", "new"},
                                                         {"Models\\M.txt", "new model"}};
    for (const auto& [name, content] : lines) {
      list.push_back(Line(name, content));
      pad(static_cast<int>(list.size()) + 100, static_cast<int>(list.size()) + 102);
    }
    pad(200, 220);
    const std::string x = "/element/" + net::ToUrlPath(update::EncodePath("x.txt"));
    const std::string m = "/element/" + net::ToUrlPath(update::EncodePath("models\\m.txt"));
    const size_t x_before = server_.RequestCount(x);
    const size_t m_before = server_.RequestCount(m);
    EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
    EXPECT_EQ(server_.RequestCount(x), x_before + 1);
    EXPECT_EQ(server_.RequestCount(m), m_before + 1);
    EXPECT_EQ(dir_.ReadFile("element/x.txt"), "new");
    EXPECT_EQ(ArchiveDigests("models")["models\\m.txt"], update::Md5Hex("new model"));
  }
  SetHashAheadWorkers(-1);
}

using test::RandomBytes;

#ifndef _WIN32
using testing_util::FileSizeLimit;
#endif

// A store that cannot be written leaves the line undone: the run is incomplete, Version is not
// written, and the next run brings the file in.
TEST_F(CheckEngineTest, AFailedStoreEndsTheRunIncompleteAndTheNextRunFetchesAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file size limit (setrlimit)";
#else
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\small.txt", "small");
  dir_.WriteFile("element/models.pck", b.Build());
  const std::string big = RandomBytes(100000, 1);
  std::vector<std::string> list = {Line("models\\big.dat", big), Line("models\\small.txt", "small"),
                                   Line("loose.txt", "loose")};
  Publish("models\\big.dat", big);
  Publish("loose.txt", "loose");
  {
    FileSizeLimit limit(40000);
    EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kIncomplete);
  }
  EXPECT_TRUE(ui_.LogContains("Ошибка записи файла models\\big.dat")) << ui_.LogText();
  EXPECT_FALSE(ui_.LogContains(kUpdateFinalMsg));
  EXPECT_TRUE(ui_.LogContains("Не удалось обновить файлов: 1"));
  EXPECT_EQ(IniVersion(), 1);
  EXPECT_EQ(App().CurrentVersion, 1);
  // The archive is sound and holds what it held; the later lines were still handled.
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests["models\\small.txt"], update::Md5Hex("small"));
  EXPECT_EQ(dir_.ReadFile("element/loose.txt"), "loose");

  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_EQ(ArchiveDigests("models")["models\\big.dat"], update::Md5Hex(big));
  EXPECT_EQ(IniVersion(), 7);
#endif
}

// Only a table that does not read makes an archive damaged: a side file that cannot be written
// stops the run with a write error and never offers to delete a sound archive.
TEST_F(CheckEngineTest, AnUnwritableSideFileLeavesASoundArchiveAlone) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  const std::string archive = b.Build();
  dir_.WriteFile("element/models.pck", archive);
  platform::CreateDirectories(dir_.ProgramDir() + "element\\models.fileTable.tmp\\blocker");
  std::vector<std::string> list = {Line("models\\new.txt", "new")};
  Publish("models\\new.txt", "new");
  ui_.confirm_answers = {true};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(dir_.ReadFile("element/models.pck"), archive);
  auto red = ui_.TextsIn(shell::kRed);
  ASSERT_FALSE(red.empty());
  EXPECT_NE(red[0].find("models.fileTable"), std::string::npos) << red[0];
  EXPECT_EQ(IniVersion(), 1);
}

// A table write that fails at the end of a run leaves the archive unreadable and its old table in
// the side file. A later run in the same process (a check after the update run) keeps that side
// file while the archive does not read, and puts the table back before it calls the archive
// damaged.
TEST_F(CheckEngineTest, ALaterRunInTheSameProcessRepairsFromTheSideFileAFailedTableWriteLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file size limit (setrlimit)";
#else
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\small.txt", "small");
  const uint64_t table_offset = b.data_end();
  dir_.WriteFile("element/models.pck", b.Build());
  const std::string big = RandomBytes(100000, 2);
  const std::vector<std::string> list = {Line("models\\big.dat", big),
                                         Line("models\\small.txt", "small")};
  std::vector<std::string> loose_only = {Line("loose.txt", "loose")};
  Publish("models\\big.dat", big);
  Publish("loose.txt", "loose");
  const std::string side = dir_.ProgramDir() + "element\\models.fileTable";
  {
    // The entry (stored raw) fits; the table after it does not.
    FileSizeLimit limit(table_offset + big.size() + 40);
    std::vector<std::string> run = list;
    RunCheckEngine(kUpdateFinalMsg, &run, "");
  }
  ASSERT_TRUE(ui_.LogContains("Ошибка записи таблицы архива models.pck")) << ui_.LogText();
  pck::atableentry t;
  ASSERT_FALSE(pck::ReadFileTable(ArchivePath("models"), t, std::nullopt));
  ASSERT_TRUE(platform::FileExists(side));

  // A run that never opens the archive finishes it without deleting its only way back.
  App().StopRequested = false;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &loose_only, ""), RunResult::kCompleted)
      << ui_.LogText();
  EXPECT_TRUE(platform::FileExists(side));

  // A run that opens it puts the old table back first and brings the entry in again.
  App().StopRequested = false;
  ui_.questions.clear();
  std::vector<std::string> run = list;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &run, ""), RunResult::kCompleted) << ui_.LogText();
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(ui_.LogContains("Восстановление архива models.pck...готово")) << ui_.LogText();
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests["models\\small.txt"], update::Md5Hex("small"));
  EXPECT_EQ(digests["models\\big.dat"], update::Md5Hex(big));
  EXPECT_FALSE(platform::FileExists(side));
#endif
}

// What killed operations leave beside an archive (a side file's and a marker's temporary names,
// an unfinished compaction copy) goes when the run opens the sound archive.
TEST_F(CheckEngineTest, OpeningAnArchiveClearsWhatKilledOperationsLeftBesideIt) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  dir_.WriteFile("element/models.pck", b.Build());
  const std::vector<std::string> leftovers = {"models.fileTable.tmp", "models.pck-defrag.pck",
                                              "models.pck-defrag.pkx",
                                              "models.pck-defrag.swap.tmp"};
  for (const std::string& name : leftovers) dir_.WriteFile("element/" + name, "left over");
  std::vector<std::string> list = {Line("models\\kept.txt", "kept")};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted) << ui_.LogText();
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\" + name)) << name;
  }
  EXPECT_EQ(ArchiveDigests("models")["models\\kept.txt"], update::Md5Hex("kept"));

  // Beside an archive that did not read (and was recreated empty), a compaction copy may be the
  // only good copy of its data: it stays.
  dir_.WriteFile("element/gfx.pck", "garbage, not an archive at all....................");
  dir_.WriteFile("element/gfx.pck-defrag.pck", "maybe the only copy");
  std::vector<std::string> gfx = {Line("gfx\\g.txt", "g")};
  Publish("gfx\\g.txt", "g");
  ui_.confirm_answers = {true};
  App().StopRequested = false;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &gfx, ""), RunResult::kCompleted) << ui_.LogText();
  EXPECT_TRUE(ui_.LogContains("Удален битый архив gfx.pck"));
  EXPECT_EQ(dir_.ReadFile("element/gfx.pck-defrag.pck"), "maybe the only copy");
}

// A failed download of a loose file is offered for retry under the file's own name, not the
// name it is brought in under.
TEST_F(CheckEngineTest, TheRetryDialogNamesTheListedFile) {
  std::vector<std::string> list = {Line("data\\missing.bin", "never published")};
  std::string label;
  ui_.retry_handler = [&](shell::RetryDialog& dialog) {
    label = dialog.ErrorLabel();
    return false;
  };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_EQ(label.rfind("Ошибка загрузки файла missing.bin", 0), 0u) << label;
}

// An interrupted compaction is finished when the archive is opened; one that cannot be finished
// stops the run without calling the archive damaged.
TEST_F(CheckEngineTest, AnUnfinishableCompactionStopsTheRunAndDeletesNothing) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  const std::string archive = b.Build();
  dir_.WriteFile("element/models.pck", archive);
  dir_.WriteFile("element/models.pck-defrag.swap", "not a marker this program writes");
  std::vector<std::string> list = {Line("models\\new.txt", "new")};
  Publish("models\\new.txt", "new");
  ui_.default_confirm = true;
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(dir_.ReadFile("element/models.pck"), archive);
  EXPECT_TRUE(ui_.LogContains("Ошибка завершения обработки архива models.pck")) << ui_.LogText();
}

// A file is brought in under a name that no list line can hold, so listing "x" and "x.part"
// together loses neither.
TEST_F(CheckEngineTest, IncomingCopiesNeverTakeTheNameOfAListedFile) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual);
    dir_.WriteFile("element/a.txt.part", "listed part file");
    dir_.WriteFile("element/a.txt", "old");
    std::vector<std::string> list = {Line("a.txt.part", "listed part file"), Line("a.txt", "new")};
    testing_util::TempDir source;
    if (manual) {
      source.WriteFile("element/a.txt", "new");
      source.WriteFile("element/a.txt.part", "listed part file");
      EXPECT_TRUE(ManualInstallFrom(source.path()));
    } else {
      Publish("a.txt", "new");
      EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
    }
    EXPECT_EQ(dir_.ReadFile("element/a.txt"), "new");
    EXPECT_EQ(dir_.ReadFile("element/a.txt.part"), "listed part file");
    EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + "launcher-incoming"));
  }
}

// A listed value that no file can have is reported and skipped; the run goes on and ends
// incomplete instead of stopping in the retry dialog.
TEST_F(CheckEngineTest, ABadListedMd5IsSkippedWithARedMessage) {
  Publish("good.txt", "good");
  Publish("bad.txt", "bad");
  std::vector<std::string> list = {"bad.txt=" + update::Md5Hex("bad").substr(0, 31),
                                   "lower.txt=d41d8cd98f00b204e9800998ecf8427e",
                                   "spaced.txt= " + update::Md5Hex("x"), Line("good.txt", "good")};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kIncomplete);
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  auto red = ui_.TextsIn(shell::kRed);
  for (const char* name : {"bad.txt", "lower.txt", "spaced.txt"}) {
    EXPECT_TRUE(std::any_of(red.begin(), red.end(), [&](const std::string& t) {
      return t.find("Неверная контрольная сумма") != std::string::npos &&
             t.find(name) != std::string::npos;
    })) << name;
  }
  EXPECT_EQ(dir_.ReadFile("element/good.txt"), "good");
  EXPECT_EQ(IniVersion(), 1);
}

// A run that leaves the threshold of unused space behind compacts the archive at its end: every
// entry is kept and the report gives the sizes.
TEST_F(CheckEngineTest, ARunThatLeavesMuchUnusedSpaceCompactsTheArchive) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  b.AddFile("models\\big.dat", RandomBytes(COMPACT_THRESHOLD + 4096, 2), false);
  b.AddFile("models\\also.txt", "also kept");
  dir_.WriteFile("element/models.pck", b.Build());
  std::vector<std::string> list = {Line("models\\big.dat", "now small")};
  Publish("models\\big.dat", "now small");
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_TRUE(ui_.LogContains("Обработка models.pck...")) << ui_.LogText();
  EXPECT_TRUE(ui_.LogContains("Размер: "));
  EXPECT_LT(platform::FileSize(ArchivePath("models")), 1 << 16);
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests.size(), 3u);
  EXPECT_EQ(digests["models\\kept.txt"], update::Md5Hex("kept"));
  EXPECT_EQ(digests["models\\also.txt"], update::Md5Hex("also kept"));
  EXPECT_EQ(digests["models\\big.dat"], update::Md5Hex("now small"));
  EXPECT_FALSE(platform::FileExists(ArchivePath("models") + "-defrag.pck"));
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\models.fileTable"));
}

// An archive the run leaves as it was is compacted by what its table showed when it was read.
TEST_F(CheckEngineTest, ARunThatChangesNothingCompactsAnArchiveWithMuchUnusedSpace) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  b.AddGap(COMPACT_THRESHOLD + 4096);
  b.AddFile("models\\also.txt", "also kept");
  dir_.WriteFile("element/models.pck", b.Build());
  std::vector<std::string> list = {Line("models\\kept.txt", "kept"),
                                   Line("models\\also.txt", "also kept")};
  EXPECT_EQ(RunCheckEngine(kCheckFinalMsg, &list, ""), RunResult::kCompleted);
  EXPECT_TRUE(ui_.LogContains("Обработка models.pck...")) << ui_.LogText();
  EXPECT_LT(platform::FileSize(ArchivePath("models")), 1 << 16);
  auto digests = ArchiveDigests("models");
  EXPECT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests["models\\kept.txt"], update::Md5Hex("kept"));
  EXPECT_EQ(digests["models\\also.txt"], update::Md5Hex("also kept"));
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\models.fileTable"));
}

TEST(CheckEngineTextTest, ElapsedTimeAndSizes) {
  EXPECT_EQ(ElapsedText(3725), "01:02:05");
  EXPECT_EQ(ElapsedText(0), "00:00:00");
  EXPECT_EQ(ElapsedText(360000), "100:00:00");
  struct Case {
    const char* count;
    const char* text;
  };
  for (Case c : {Case{"999", "999 b"}, Case{"1000", "0.98 Kb"}, Case{"1048576", "1.00 Mb"},
                 Case{"5368709120", "5.00 Gb"}, Case{"0", "0 b"}}) {
    EXPECT_EQ(SizeText(c.count, 2), c.text);
  }
}

}  // namespace
}  // namespace verify

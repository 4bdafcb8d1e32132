// The check engine with concurrent transfers: files fetched ahead, stored in list order.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "check/check_engine.h"
#include "check/client_test_helper.h"
#include "check/local_files.h"
#include "net/downloads.h"
#include "net/http_client.h"
#include "net/transfer_pool.h"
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
#include "shell/retry_dialog.h"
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
using testing_util::HttpTestServer;
using namespace std::chrono_literals;

using test::Line;
using test::RemotePath;

class FetchAheadTest : public test::CheckClientTest {
 protected:
  void SetUp() override {
    CheckClientTest::SetUp();
    SetDownloads(6);
  }
  void TearDown() override {
    server_.ReleaseWaiters();
    CheckClientTest::TearDown();
  }

  void SetDownloads(int n) {
    dir_.WriteFile("launcher.ini",
                   "[Options]\r\nVersion=1\r\nDownloads=" + std::to_string(n) + "\r\n");
  }
  HttpTestServer::Response Compressed(const std::string& content) {
    HttpTestServer::Response r;
    r.body = testing_util::ZlibCompress(content);
    return r;
  }
  void Publish(const std::string& name, const std::string& content,
               HttpTestServer* server = nullptr) {
    (server ? *server : server_).Serve(RemotePath(name), Compressed(content));
  }
  // In-archive names of the archive's table, in table order.
  std::vector<std::string> TableNames() {
    pck::atableentry t;
    EXPECT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\models.pck", t, std::nullopt))
        << pck::Engine().LastPckError;
    std::vector<std::string> out;
    for (const auto& e : t) out.push_back(e.PathUtf8());
    return out;
  }
  // Four files l0..l3, each old in the client and listed new, all but `missing` published; l0's
  // body held back until ReleaseWaiters, so that the engine waits at the first line while the
  // others are fetched.
  std::vector<std::string> HeldBackFirstOfFour(std::vector<std::string>& list,
                                               const std::string& missing = "") {
    const std::vector<std::string> names = {"l0.txt", "l1.txt", "l2.txt", "l3.txt"};
    for (size_t i = 0; i < names.size(); ++i) {
      dir_.WriteFile("element/" + names[i], "old");
      if (names[i] != missing) Publish(names[i], "new " + std::to_string(i));
      list.push_back(Line(names[i], "new " + std::to_string(i)));
    }
    HttpTestServer::Response slow = Compressed("new 0");
    slow.fault = HttpTestServer::Fault::kSlow;
    slow.delay = 10min;
    server_.Serve(RemotePath("l0.txt"), slow);
    return names;
  }
  // What the retry dialog showed, and `names`' client copies when it did.
  struct AtDialog {
    std::string label;
    std::vector<std::string> contents;
  };
  // The retry dialog is answered with stop, after `seen` has been noted.
  void StopAtDialog(const std::vector<std::string>& names, AtDialog& seen) {
    ui_.retry_handler = [this, names, &seen](shell::RetryDialog& dialog) {
      seen.label = dialog.ErrorLabel();
      for (const auto& n : names) seen.contents.push_back(dir_.ReadFile("element/" + n));
      return false;
    };
  }
  std::vector<size_t> Counts(const std::vector<std::string>& names) {
    std::vector<size_t> out;
    for (const auto& n : names) out.push_back(server_.RequestCount(RemotePath(n)));
    return out;
  }
  // Waits until every one of `names` has been asked for again since `before` (false after a long
  // while: they never will be).
  bool WaitRequested(const std::vector<std::string>& names, const std::vector<size_t>& before,
                     const std::atomic<bool>* quit = nullptr) {
    for (int i = 0; i < 15000 && !(quit && *quit); ++i) {
      bool all = true;
      for (size_t k = 0; k < names.size() && all; ++k) {
        all = server_.RequestCount(RemotePath(names[k])) > before[k];
      }
      if (all) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
};

// The first file is held back by the server until every later one has been asked for: they are
// fetched ahead, and still stored, shown and logged in list order, exactly as with one transfer.
TEST_F(FetchAheadTest, LaterFilesArriveFirstButAreStoredAndShownInListOrder) {
  std::vector<std::string> names = {"models\\f0.txt", "l1.txt",         "models\\f2.txt",
                                    "l3.txt",         "models\\f4.txt", "l5.txt"};
  auto run = [&](int downloads) {
    testing_util::RecordingUi ui;
    pck_test::ArchiveBuilder b;
    b.AddFile("models\\kept.txt", "kept");
    dir_.WriteFile("element/models.pck", b.Build());
    for (size_t i = 0; i < names.size(); ++i) {
      platform::DeleteFile(dir_.ProgramDir() + "element\\" + names[i]);
      Publish(names[i], "content " + std::to_string(i));
    }
    std::vector<std::string> list = {Line("models\\kept.txt", "kept")};
    for (size_t i = 0; i < names.size(); ++i) {
      list.push_back(Line(names[i], "content " + std::to_string(i)));
    }
    SetDownloads(downloads);
    std::atomic<bool> later_first{false}, quit{false};
    std::thread releaser;
    if (downloads > 1) {
      HttpTestServer::Response slow = Compressed("content 0");
      slow.fault = HttpTestServer::Fault::kSlow;
      slow.delay = 10min;
      server_.Serve(RemotePath(names[0]), slow);
      const std::vector<std::string> later(names.begin() + 1, names.end());
      releaser = std::thread([&, later, before = Counts(later)] {
        later_first = WaitRequested(later, before, &quit);
        server_.ReleaseWaiters();
      });
    }
    EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
    quit = true;
    if (releaser.joinable()) releaser.join();
    if (downloads > 1) {
      EXPECT_TRUE(later_first);
    }
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"models\\kept.txt", "models\\f0.txt",
                                                      "models\\f2.txt", "models\\f4.txt"}));
    EXPECT_EQ(dir_.ReadFile("element/l5.txt"), "content 5");
    // The panel without its amber values (times and rates differ from run to run).
    std::vector<std::string> shown;
    for (const auto& f : ui.fragments) {
      if (!(f.colour == shell::kAmber)) shown.push_back((f.new_line ? "\n" : "") + f.text);
    }
    return shown;
  };
  const auto one = run(1);
  const auto six = run(6);
  EXPECT_EQ(one, six);
  EXPECT_NE(std::find(six.begin(), six.end(), "\nЗагружено: "), six.end());
}

// A file that fails is offered for retry when the engine reaches its line: the lines before it
// are stored by then, the lines after it are not, though they were fetched.
TEST_F(FetchAheadTest, AFailedTransferIsOfferedForRetryAtItsLinesTurn) {
  std::vector<std::string> list;
  const std::vector<std::string> names = HeldBackFirstOfFour(list, "l2.txt");
  const std::vector<std::string> later = {"l1.txt", "l2.txt", "l3.txt"};
  std::atomic<bool> fetched_ahead{false};
  std::thread releaser([&, before = Counts(later)] {
    fetched_ahead = WaitRequested(later, before);
    server_.ReleaseWaiters();
  });
  AtDialog seen;
  StopAtDialog(names, seen);
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  releaser.join();
  EXPECT_TRUE(fetched_ahead);
  EXPECT_EQ(seen.contents, (std::vector<std::string>{"new 0", "new 1", "old", "old"}));
  EXPECT_EQ(
      seen.label.rfind("Ошибка загрузки файла l2.txt\r\nФайл не найден на сервере (ошибка 404)", 0),
      0u)
      << seen.label;
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
  EXPECT_EQ(dir_.ReadFile("element/l3.txt"), "old");
  // As the download worker reports it: the name in red, the server's answer in white.
  EXPECT_NE(
      // The run's "отменено" after the declined retry is not glued to the server's answer.
      ui_.LogText().find(
          "\nОшибка загрузки файла l2.txt\nФайл не найден на сервере (ошибка 404)\nотменено"),
      std::string::npos)
      << ui_.LogText();
}

// Loose files fetched ahead are expanded into their incoming copies while the engine is still at
// an earlier line; a body that does not expand is reported, and offered for retry, at its own
// line's turn, with the lines before it stored and the lines after it not.
TEST_F(FetchAheadTest, FetchedFilesAreExpandedAheadAndTheirFailuresShownAtTheirTurn) {
  std::vector<std::string> list;
  const std::vector<std::string> names = HeldBackFirstOfFour(list);
  server_.Serve(RemotePath("l2.txt"), "not a zlib stream");
  const std::string l1_copy =
      IncomingPathFor(dir_.ProgramDir(), dir_.ProgramDir() + "element\\l1.txt");
  std::atomic<bool> expanded_ahead{false};
  std::thread releaser([&] {
    for (int i = 0; i < 15000 && !expanded_ahead; ++i) {
      expanded_ahead = platform::FileSize(l1_copy) == 5;  // "new 1", with l0 still held back
      std::this_thread::sleep_for(2ms);
    }
    server_.ReleaseWaiters();
  });
  AtDialog seen;
  StopAtDialog(names, seen);
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  releaser.join();
  EXPECT_TRUE(expanded_ahead);
  EXPECT_EQ(seen.contents, (std::vector<std::string>{"new 0", "new 1", "old", "old"}));
  EXPECT_EQ(seen.label.rfind("Ошибка загрузки файла l2.txt\r\n", 0), 0u) << seen.label;
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
  EXPECT_NE(ui_.LogText().find("\nОшибка распаковки файла l2.txt\n"), std::string::npos)
      << ui_.LogText();
  EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + "launcher-incoming"));
}

// Fetched files take their names without a sync of their folder each; every folder they went
// into is synced before the run ends, whether it completes or stops at a declined retry.
TEST_F(FetchAheadTest, RenamedFilesReachTheDiskBeforeTheRunEnds) {
  for (const bool stop_at_retry : {false, true}) {
    SCOPED_TRACE(stop_at_retry ? "stopped at a retry" : "completed");
    std::vector<std::string> list;
    std::vector<std::string> files;  // under element/
    for (int i = 0; i < 6; ++i) {
      const std::string name = std::string(i % 2 ? "sub\\" : "") + "f" + std::to_string(i) + ".txt";
      files.push_back(std::string(i % 2 ? "sub/" : "") + "f" + std::to_string(i) + ".txt");
      dir_.WriteFile("element/" + files.back(), "old");
      Publish(name, "new " + std::to_string(i));
      list.push_back(Line(name, "new " + std::to_string(i)));
    }
    if (stop_at_retry) list.push_back(Line("unpublished.txt", "never"));
    ui_.retry_handler = [](shell::RetryDialog&) { return false; };
    platform::WatchFolderSyncs();
    EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""),
              stop_at_retry ? RunResult::kStopped : RunResult::kCompleted)
        << ui_.LogText();
    const std::vector<std::string> awaiting = platform::FoldersAwaitingSync();
    EXPECT_TRUE(awaiting.empty()) << awaiting.front();
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(dir_.ReadFile("element/" + files[i]), "new " + std::to_string(i)) << files[i];
    }
    App().StopRequested = false;
    Checks().CheckResumeIndex = 0;
  }
}

// A folder sync that fails leaves the renamed files in place but not sure to survive a power
// loss: the run is shown the failure and does not complete, and a stopped run leaves no resume
// point past the lines whose renames are unsure.
TEST_F(FetchAheadTest, AFailedFolderSyncKeepsTheRunFromCountingItsRenamesAsDone) {
  for (const bool stop_at_retry : {false, true}) {
    SCOPED_TRACE(stop_at_retry ? "stopped at a retry" : "to the end");
    std::vector<std::string> list;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "sub\\f" + std::to_string(i) + ".txt";
      dir_.WriteFile("element/sub/f" + std::to_string(i) + ".txt", "old");
      Publish(name, "new " + std::to_string(i));
      list.push_back(Line(name, "new " + std::to_string(i)));
    }
    if (stop_at_retry) list.push_back(Line("unpublished.txt", "never"));
    ui_.retry_handler = [](shell::RetryDialog&) { return false; };
    platform::WatchFolderSyncs();
    platform::FailFolderSyncs(true);
    const RunResult result = RunCheckEngine(kUpdateFinalMsg, &list, "");
    platform::FailFolderSyncs(false);
    EXPECT_EQ(result, stop_at_retry ? RunResult::kStopped : RunResult::kIncomplete)
        << ui_.LogText();
    EXPECT_NE(ui_.LogText().find("Ошибка записи файла"), std::string::npos) << ui_.LogText();
    EXPECT_EQ(Checks().CheckResumeIndex, 0u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(dir_.ReadFile("element/sub/f" + std::to_string(i) + ".txt"),
                "new " + std::to_string(i));
    }
    App().StopRequested = false;
    Checks().CheckResumeIndex = 0;
  }
}

// The stop button ends every running transfer at once; nothing partial is stored anywhere.
TEST_F(FetchAheadTest, StopDuringConcurrentTransfersStoresNothingAndEndsEveryTransfer) {
  pck_test::ArchiveBuilder b;
  b.AddFile("models\\kept.txt", "kept");
  const std::string archive = b.Build();
  dir_.WriteFile("element/models.pck", archive);
  std::vector<std::string> list = {Line("models\\kept.txt", "kept")};
  for (int i = 0; i < 8; ++i) {
    const std::string name = (i % 2 ? "models\\s" : "s") + std::to_string(i) + ".bin";
    const std::string content = test::RandomBytes(200'000, static_cast<unsigned>(i));
    list.push_back(Line(name, content));
    HttpTestServer::Response stall = Compressed(content);
    stall.fault = HttpTestServer::Fault::kStall;
    stall.delay = 10min;
    stall.headers = {{"ETag", "\"e" + std::to_string(i) + "\""}};
    server_.Serve(RemotePath(name), stall);
  }
  std::atomic<size_t> running_at_stop{0};
  std::thread stopper([&] {
    for (int i = 0; i < 15000 && server_.Requests().size() < 4; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(50ms);
    running_at_stop = server_.Requests().size();
    App().StopRequested = true;
  });
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kStopped);
  stopper.join();
  EXPECT_GE(running_at_stop, 4u);
  EXPECT_EQ(net::TransferPool::Threads(), 0);
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  EXPECT_EQ(dir_.ReadFile("element/models.pck"), archive);
  for (const auto& e : platform::ListDirectory(dir_.ProgramDir() + "element")) {
    EXPECT_TRUE(e.name == "models.pck" || e.is_dir) << e.name;
  }
  EXPECT_TRUE(ui_.LogContains("отменено"));
}

// A cut transfer keeps what it got; the retry in the same run, or the next run, asks only for
// the rest; the finished file is checked whole.
TEST_F(FetchAheadTest, ACutDownloadIsResumedInThisRunOrTheNext) {
  for (bool next_run : {false, true}) {
    SCOPED_TRACE(next_run);
    const std::string content = test::RandomBytes(300'000, next_run ? 2 : 1);
    const std::string body = testing_util::ZlibCompress(content);
    std::vector<std::string> list = {Line("big.bin", content)};
    HttpTestServer::Response whole;
    whole.body = body;
    whole.headers = {{"ETag", "\"big\""}};
    whole.honour_ranges = true;
    HttpTestServer::Response cut = whole;
    cut.fault = HttpTestServer::Fault::kCutShort;
    server_.Serve(RemotePath("big.bin"), cut);
    // Left by an earlier run for a file no longer listed: cleared.
    dir_.WriteFile("launcher-incoming/0123.body", "stale");
    dir_.WriteFile("launcher-incoming/0123.body.meta", "If-Range: \"x\"\n");
    ui_.retry_handler = [&](shell::RetryDialog&) {
      if (next_run) return false;
      server_.Serve(RemotePath("big.bin"), whole);
      return true;
    };
    const size_t before = server_.Requests().size();
    RunResult result = RunCheckEngine(kUpdateFinalMsg, &list, "");
    EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "launcher-incoming\\0123.body"));
    if (next_run) {
      EXPECT_EQ(result, RunResult::kStopped);
      EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "element\\big.bin"));
      EXPECT_EQ(platform::FileSize(
                    IncomingBodyFor(dir_.ProgramDir(), "big.bin", update::Md5Hex(content))),
                static_cast<int64_t>(body.size() / 2));
      App().StopRequested = false;
      server_.Serve(RemotePath("big.bin"), whole);
      result = RunCheckEngine(kUpdateFinalMsg, &list, "");
    }
    EXPECT_EQ(result, RunResult::kCompleted) << ui_.LogText();
    EXPECT_EQ(dir_.ReadFile("element/big.bin"), content);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests.back().headers["range"], "bytes=" + std::to_string(body.size() / 2) + "-");
    EXPECT_EQ(requests.back().body_size, body.size() - body.size() / 2);
    EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + "launcher-incoming"));
    platform::DeleteFile(dir_.ProgramDir() + "element\\big.bin");
  }
}

// While a file downloads the status line shows the rate and the time left; the run's end says
// how much came in. (MaxDownloadRate keeps the transfer long enough to be shown.)
TEST_F(FetchAheadTest, TheStatusLineShowsTheRateAndTheTimeLeft) {
  dir_.WriteFile("launcher.ini", "[Options]\r\nVersion=1\r\nMaxDownloadRate=100\r\n");
  const std::string content = test::RandomBytes(200'000, 5);
  Publish("slow.bin", content);
  std::vector<std::string> list = {Line("slow.bin", content)};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted);
  bool shown = false;
  for (const auto& text : ui_.status_texts) {
    shown = shown || (text.rfind("slow.bin (0%)  ", 0) == 0 &&
                      text.find(" Kb/с, осталось 00:00:0") != std::string::npos);
  }
  EXPECT_TRUE(shown) << ui_.status_texts.back();
  const std::string log = ui_.LogText();
  EXPECT_NE(log.find("\nЗагружено: 195.3"), std::string::npos) << log;
  EXPECT_NE(log.find(" Kb, средняя скорость "), std::string::npos) << log;
}

// Bodies too large to wait in memory are checked and stored into the archive from their files,
// raw or compressed as with bodies in memory.
TEST_F(FetchAheadTest, LargeArchiveEntriesAreStoredFromTheirFiles) {
  const std::string raw = test::RandomBytes(9 << 20, 11);  // incompressible: stored raw
  std::string packed = test::RandomBytes(18 << 20, 12);    // half the entropy: stored compressed
  for (char& c : packed) c = static_cast<char>('a' + (static_cast<unsigned char>(c) & 15));
  ASSERT_GT(testing_util::ZlibCompress(packed).size(), 8u << 20);
  Publish("models\\raw.bin", raw);
  Publish("models\\packed.bin", packed);
  std::vector<std::string> list = {Line("models\\raw.bin", raw),
                                   Line("models\\packed.bin", packed)};
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted) << ui_.LogText();
  pck::atableentry t;
  ASSERT_TRUE(pck::ReadFileTable(dir_.ProgramDir() + "element\\models.pck", t, std::nullopt));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].fileDataCompressedSize, t[0].fileDataDecompressedSize);
  EXPECT_LT(t[1].fileDataCompressedSize, t[1].fileDataDecompressedSize);
  pck::TPckStream f(dir_.ProgramDir() + "element\\models.pck", platform::OpenMode::kReadShared);
  EXPECT_EQ(pck::EntryMD5Hex(f, t[0]), update::Md5Hex(raw));
  EXPECT_EQ(pck::EntryMD5Hex(f, t[1]), update::Md5Hex(packed));
  EXPECT_FALSE(platform::DirectoryExists(dir_.ProgramDir() + "launcher-incoming"));
}

// After the retry dialog moved to another server, the transfers still to come go there; those
// that failed on the old server are fetched again without another dialog.
TEST_F(FetchAheadTest, AServerSwitchAppliesToTheTransfersStillToCome) {
  HttpTestServer other;
  shell::Servers().ServerList = {{server_.BaseUrl(), "down"}, {other.BaseUrl(), "up"}};
  shell::ApplyCurrentServer();
  std::vector<std::string> list;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    Publish(name, name, &other);
    list.push_back(Line(name, name));
  }
  ui_.retry_handler = [&](shell::RetryDialog& dialog) {
    dialog.YesButClick();  // the "other server" box is ticked: moves to the next server
    return true;
  };
  EXPECT_EQ(RunCheckEngine(kUpdateFinalMsg, &list, ""), RunResult::kCompleted) << ui_.LogText();
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_EQ(dir_.ReadFile("element/" + name), name);
  }
}

}  // namespace
}  // namespace verify

#include "net/downloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/download_workers.h"
#include "net/downloads_test_helper.h"
#include "net/http_client.h"
#include "net/transport_state.h"
#include "platform/dispatcher.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/http_test_server.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "testing/utf16_text.h"

namespace net {
namespace {

using testing_util::HttpTestServer;
using testing_util::RawTcpServer;

// Two update servers, the first selected; workers and their results reset around every test.
class DownloadsTest : public ::testing::Test {
 protected:
  DownloadsTest() {
    shell::ResetAppState();
    shell::ResetServers();
    shell::App().LauncherDir = dir_.ProgramDir();
    UseServers({server_.BaseUrl(), server2_.BaseUrl()});
    shell::ErrorForm().SetClock([] { return uint64_t{0}; });
    SetTextErrorPauseForTesting(std::chrono::milliseconds(0));
    IdHTTP().SetConnectTimeout(300);
    IdHTTP().SetReadTimeout(kReadTimeoutMs);
    Downloads().LastTransferError.clear();
  }
  ~DownloadsTest() override {
    server_.ReleaseWaiters();
    server2_.ReleaseWaiters();
    shell::App().AppClosing = true;  // abandoned workers end at once
    while (TDownloadThread::Running() > 0) platform::PumpAndWait();
    IdHTTP().Disconnect();
    IdHTTP().SetConnectTimeout(kConnectTimeoutMs);
    SetTextWatchdogForTesting(std::chrono::milliseconds(5000));
    SetTextErrorPauseForTesting(std::chrono::milliseconds(1000));
    shell::ErrorForm().SetClock({});
    shell::ResetServers();
    shell::ResetAppState();
    ResetTransportState();  // the workers' results and the progress of the last transfer
  }

  void UseServers(const std::vector<std::string>& urls) {
    std::string ini = "[UpdateServers]\r\nServerCount=" + std::to_string(urls.size()) + "\r\n";
    for (size_t n = 1; n <= urls.size(); ++n) {
      ini += "UpdateServerHost_" + std::to_string(n) + "=" + urls[n - 1] + "\r\n";
      ini += "UpdateServerName_" + std::to_string(n) + "=Server " + std::to_string(n) + "\r\n";
    }
    dir_.WriteFile("launcher.ini", ini);
    ASSERT_TRUE(shell::LoadServerList());
  }

  std::string Target(const std::string& rel) const { return dir_.ProgramDir() + rel; }
  std::string ReadTarget(const std::string& rel) const { return dir_.ReadFile(rel); }

  // launcher.log as UTF-8.
  std::string LogFile() const {
    std::string bytes;
    try {
      bytes = dir_.ReadFile("launcher.log");
    } catch (const std::exception&) {
      return "";
    }
    return testing_util::FromUtf16Le(bytes);
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  HttpTestServer server_;
  HttpTestServer server2_;
};

// ---- The error table ----

std::string EscapeRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

struct Row {
  const char* name;
  std::string base;
  std::string path;
  std::string message_part;  // in the error's own message, which only launcher.log shows
  std::string timeout_text;  // the log file's first line for the two time-out rows
  bool white_message;        // the player's text follows in white on a new line
  std::string shown;         // that text, also the retry dialog's
};

class ErrorTableTest : public DownloadsTest {
 protected:
  ErrorTableTest() {
    server_.Serve("/missing.dat", "error page", 404);
    server_.Serve("/broken.dat", "oops", 500);
    server_.Serve("/short.dat", HttpTestServer::Response{200, std::string(100, 'z'),
                                                         HttpTestServer::Fault::kCutShort});
  }
  std::vector<Row> Rows() {
    const std::string base = server_.BaseUrl();
    const std::string blackhole = blackhole_.BaseUrl();
    // "http://127.0.0.1:N/" -> "127.0.0.1:N"
    auto server_of = [](const std::string& url) { return url.substr(7, url.size() - 8); };
    return {
        {"404", base, "missing.dat", "HTTP/1.1 404 Not Found", "", true,
         "Файл не найден на сервере (ошибка 404)"},
        {"500", base, "broken.dat", "HTTP/1.1 500 Internal Server Error", "", true,
         "Сервер временно не может ответить (ошибка 500)"},
        {"closed by the peer", base, "short.dat", "bytes remaining", "Таймаут соединения", false,
         "Сервер закрыл соединение"},
        {"connect time-out", blackhole, "x.dat", "imeout", "Таймаут получения данных", false,
         "Нет ответа от сервера " + server_of(blackhole)},
#ifndef _WIN32  // under Wine the server's reset reaches the client as an orderly close
        {"reset", reset_.BaseUrl(), "x.dat", "reset", "", true, "Соединение с сервером прервано"},
#endif
        {"refused", "http://127.0.0.1:1/", "x.dat", "onnect", "", true,
         "Не удалось подключиться к серверу 127.0.0.1:1"},
#ifndef _WIN32  // Windows' TLS layer waits for a server answer the plain server never gives
        {"TLS with a plain server", "https" + base.substr(4), "x.dat", "", "", true,
         "Не удалось установить защищённое соединение с сервером " + server_of(base)},
#endif
    };
  }
  // Checks the log panel, launcher.log and the retry text of one failed attempt.
  void ExpectReported(const Row& row, const std::string& first, bool first_new_line,
                      const std::string& dialog_name, bool rand) {
    ASSERT_GE(ui_.fragments.size(), 1u);
    EXPECT_EQ(ui_.fragments[0].text, first);
    EXPECT_EQ(ui_.fragments[0].colour, shell::kRed);
    EXPECT_EQ(ui_.fragments[0].new_line, first_new_line);
    const std::string error = Downloads().LastTransferError;
    EXPECT_EQ(error, row.shown);
    if (row.white_message) {
      ASSERT_EQ(ui_.fragments.size(), 2u);
      EXPECT_EQ(ui_.fragments[1].text, error);
      EXPECT_EQ(ui_.fragments[1].colour, shell::kWhite);
      EXPECT_TRUE(ui_.fragments[1].new_line);
    } else {
      EXPECT_EQ(ui_.fragments.size(), 1u);
    }
    const std::string prefix = row.timeout_text.empty() ? "" : row.timeout_text + "\r\r";
    // The library's own words are in launcher.log, after the URL.
    const std::string pattern = "[^\n]+ " + prefix + EscapeRegex("Url: " + row.base + row.path) +
                                (rand ? "\\?rand=-?[0-9]+" : "") + "\r\r[^\r\n]*" +
                                EscapeRegex(row.message_part) + "[^\r\n]*\r\n";
    const std::string log = LogFile();
    EXPECT_TRUE(std::regex_match(log, std::regex(pattern))) << log;
    ASSERT_EQ(ui_.retry_dialogs_shown.size(), 1u);
    EXPECT_TRUE(shell::ErrorForm().ErrorLabel().starts_with("Ошибка загрузки файла " + dialog_name +
                                                            "\r\n" + error + "\r\n\r\n"));
  }
  void Reset(const Row& row) {
    shell::SetUi(&ui_);  // a fresh panel: no line of an earlier row to continue
    ui_.fragments.clear();
    ui_.retry_dialogs_shown.clear();
    platform::DeleteFile(Target("launcher.log"));
    shell::Servers().UpdateServerUrl = row.base;
  }

  RawTcpServer reset_{RawTcpServer::Mode::kReset};
  RawTcpServer blackhole_{RawTcpServer::Mode::kBlackhole};
};

TEST_F(ErrorTableTest, GetInetFile) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Reset(row);
    EXPECT_FALSE(GetInetFile(false, row.base + row.path, Target("out\\f.bin"), false));
    ExpectReported(row, "отменено", false, "f.bin", false);
    // What arrived before the failure is written all the same.
    EXPECT_EQ(ReadTarget("out/f.bin"), row.path == "short.dat" ? std::string(50, 'z') : "");
  }
}

TEST_F(ErrorTableTest, DownloadToFile) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Reset(row);
    EXPECT_FALSE(DownloadToFile(row.path, Target("element\\f.dat"), " 10%", false));
    const std::string first =
        row.timeout_text.empty() ? "Ошибка загрузки файла f.dat" : row.timeout_text;
    ExpectReported(row, first, true, "f.dat", true);
    EXPECT_EQ(ui_.status_texts.back(), "f.dat 10%");
    EXPECT_EQ(ui_.taskbar_state, shell::TaskbarState::kError);
  }
}

TEST_F(ErrorTableTest, DownloadToStream) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Reset(row);
    pck::MemoryStream stream(std::string("left over"));
    uint32_t size = 77;
    EXPECT_FALSE(DownloadToStream(row.path, "e.dat", "", size, stream));
    ExpectReported(row, "отменено", false, "e.dat", true);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(stream.data(), row.path == "short.dat" ? std::string(50, 'z') : "");
  }
}

// ---- Stops, retries and server switches ----

// Sets StopRequested once the server has seen `count` requests for `path`, then runs `then`.
std::thread StopWhenRequested(HttpTestServer& server, const std::string& path,
                              std::function<void()> then = {}) {
  return std::thread([&server, path, then] {
    while (server.RequestCount(path) == 0) std::this_thread::yield();
    shell::App().StopRequested = true;
    if (then) then();
  });
}

TEST_F(DownloadsTest, StopDuringSharedTransferGivesFalseWithoutDialog) {
  server_.Serve("/big.dat",
                HttpTestServer::Response{200, std::string(1000, 'b'), HttpTestServer::Fault::kStall,
                                         std::chrono::minutes(5)});
  std::thread stopper = StopWhenRequested(server_, "/big.dat");
  EXPECT_FALSE(DownloadToFile("big.dat", Target("element\\big.dat"), "", false));
  stopper.join();
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  EXPECT_EQ(ui_.fragments[0].text, "Ошибка загрузки файла big.dat");
  EXPECT_EQ(Downloads().LastTransferError, shell::error_text::kAborted);
}

TEST_F(DownloadsTest, StopAfterCompletedGetLeavesTargetEmpty) {
  // A stop seen during or after the platform client's GET: the target is left empty, and the
  // stop is the caller's to report.
  server_.Serve("/icon.png", HttpTestServer::Response{200, "PNGDATA", HttpTestServer::Fault::kSlow,
                                                      std::chrono::minutes(5)});
  std::thread stopper =
      StopWhenRequested(server_, "/icon.png", [this] { server_.ReleaseWaiters(); });
  EXPECT_FALSE(GetInetFileNew(true, "icon.png", Target("icons\\icon.png"), false));
  stopper.join();
  EXPECT_EQ(ReadTarget("icons/icon.png"), "");
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
  EXPECT_TRUE(ui_.fragments.empty());
}

TEST_F(DownloadsTest, RetryGoesToTheNewServer) {
  const std::string body = "payload";
  for (const char* path : {"/version.ini", "/x.list", "/element/a/b.dat"}) {
    server_.Serve(path, "down", 503);
    server2_.Serve(path, body);
  }
  ui_.default_retry = true;  // Retry, with the "other server" box ticked

  EXPECT_TRUE(GetInetFile(true, "version.ini", Target("v.ini"), false));
  EXPECT_EQ(ReadTarget("v.ini"), body);
  EXPECT_EQ(shell::Servers().UpdateServerUrl, server2_.BaseUrl());
  EXPECT_EQ(ui_.fragments.back().text, "Продолжаем проверку...");
  EXPECT_EQ(ui_.fragments.back().colour, shell::kWhite);
  EXPECT_TRUE(ui_.fragments.back().new_line);
  EXPECT_EQ(shell::ReadIniInteger(shell::kUpdateServers, "CurrentServer", 0), 2);

  // Back to the first server: a full URL built on it follows the switch.
  shell::Servers().CurrentServerIndex = 0;
  shell::ApplyCurrentServer();
  EXPECT_TRUE(GetInetFile(false, server_.BaseUrl() + "x.list?rand=5", Target("x.list"), false));
  EXPECT_EQ(ReadTarget("x.list"), body);
  EXPECT_EQ(server2_.Requests().back().target, "/x.list?rand=5");

  shell::Servers().CurrentServerIndex = 0;
  shell::ApplyCurrentServer();
  EXPECT_TRUE(DownloadToFile("element\\a\\b.dat", Target("element\\a\\b.dat"), "", false));
  EXPECT_EQ(ReadTarget("element/a/b.dat"), body);
  EXPECT_EQ(server_.RequestCount("/element/a/b.dat"), 1u);
  EXPECT_EQ(server2_.RequestCount("/element/a/b.dat"), 1u);

  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 3u);
}

TEST_F(DownloadsTest, DownloadTextRetryFollowsTheSwitch) {
  // The platform client takes any answer as the document, so the first server is a dead port.
  UseServers({"http://127.0.0.1:1/", server2_.BaseUrl()});
  server2_.Serve("/version.ini", "Version=7");
  ui_.default_retry = true;
  EXPECT_EQ(DownloadText("http://127.0.0.1:1/version.ini?rand=1"), "Version=7\r\n");
  EXPECT_EQ(server2_.Requests().back().target, "/version.ini?rand=1");
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
}

TEST_F(DownloadsTest, DeclinedRetryKeepsServerAndAcceptedRetryOnOneServerRepeats) {
  UseServers({server_.BaseUrl()});
  server_.Serve("/a.dat", "no", 500);
  ui_.retry_answers = {true, true, false};
  EXPECT_FALSE(DownloadToFile("a.dat", Target("a.dat"), "", false));
  EXPECT_EQ(server_.RequestCount("/a.dat"), 3u);
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 3u);
  EXPECT_EQ(shell::Servers().UpdateServerUrl, server_.BaseUrl());
  // Each pass asks with a fresh query built on the selected server.
  for (const auto& r : server_.Requests()) {
    EXPECT_TRUE(std::regex_match(r.target, std::regex("/a\\.dat\\?rand=-?[0-9]+"))) << r.target;
  }
}

TEST_F(DownloadsTest, UnsupportedServerAddressIsRefusedBeforeAnyRequest) {
  UseServers({"file:///etc/", server_.BaseUrl()});
  server_.Serve("/a.dat", "good");
  ui_.default_retry = true;
  EXPECT_TRUE(DownloadToFile("a.dat", Target("a.dat"), "", false));
  EXPECT_TRUE(Downloads().LastTransferError.starts_with("Адрес не поддерживается"));
  EXPECT_EQ(ReadTarget("a.dat"), "good");
  EXPECT_EQ(server_.RequestCount("/a.dat"), 1u);
}

TEST_F(DownloadsTest, StarterCalledFromAnotherThreadRunsOnTheMainThread) {
  server_.Serve("/t.dat", "T");
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread engine([&] {
    ok = DownloadToFile("t.dat", Target("t.dat"), " 5%", false);
    done = true;
    platform::WakeMainThread();
  });
  while (!done) platform::PumpAndWait();
  engine.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadTarget("t.dat"), "T");
  EXPECT_EQ(ui_.status_texts.back(), "t.dat 5%");
}

// ---- Bodies ----

TEST_F(DownloadsTest, RequestsPathWithSlashesAndRandQuery) {
  server_.Serve("/element/a/b.dat", "B");
  EXPECT_TRUE(DownloadToFile("element\\a\\b.dat", Target("element\\a\\b.dat"), " 1%", false));
  ASSERT_EQ(server_.Requests().size(), 1u);
  const std::string target = server_.Requests()[0].target;
  EXPECT_TRUE(std::regex_match(target, std::regex("/element/a/b\\.dat\\?rand=-?[0-9]+"))) << target;
  EXPECT_EQ(ReadTarget("element/a/b.dat"), "B");
  EXPECT_TRUE(ui_.fragments.empty());
}

TEST_F(DownloadsTest, EmptyBodies) {
  server_.Serve("/empty", "");
  dir_.WriteFile("old.dat", "previous content");
  EXPECT_TRUE(DownloadToFile("empty", Target("old.dat"), "", true));
  EXPECT_EQ(ReadTarget("old.dat"), "");
  EXPECT_TRUE(GetInetFile(true, "empty", Target("g.dat"), false));
  EXPECT_EQ(ReadTarget("g.dat"), "");
  pck::MemoryStream stream;
  uint32_t size = 5;
  EXPECT_TRUE(DownloadToStream("empty", "e", "", size, stream));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(DownloadText(server_.BaseUrl() + "empty"), "");
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
}

TEST_F(DownloadsTest, CompressedBodies) {
  const std::string content(200'000, 'q');
  server_.Serve("/good.z", testing_util::ZlibCompress(content));
  server_.Serve("/bad.z", "this is not zlib");
  EXPECT_TRUE(DownloadToFile("good.z", Target("good.dat"), "", true));
  EXPECT_EQ(ReadTarget("good.dat"), content);
  EXPECT_TRUE(GetInetFile(true, "good.z", Target("good2.dat"), true));
  EXPECT_EQ(ReadTarget("good2.dat"), content);

  pck::MemoryStream stream;
  uint32_t size = 0;
  EXPECT_TRUE(DownloadToStream("good.z", "g", "", size, stream));
  EXPECT_EQ(size, content.size());
  EXPECT_EQ(stream.data(), testing_util::ZlibCompress(content));
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_TRUE(DownloadToStream("bad.z", "g", "", size, stream));
  EXPECT_EQ(size, 0u);

  // Not zlib: the raw body stays in the file, reported, and offered for retry.
  EXPECT_FALSE(DownloadToFile("bad.z", Target("bad.dat"), "", true));
  EXPECT_EQ(ReadTarget("bad.dat"), "this is not zlib");
  ASSERT_EQ(ui_.fragments.size(), 2u);
  EXPECT_EQ(ui_.fragments[0].text, "Ошибка распаковки файла bad.dat");
  EXPECT_EQ(ui_.fragments[0].colour, shell::kRed);
  EXPECT_TRUE(ui_.fragments[0].new_line);
  EXPECT_EQ(ui_.fragments[1].colour, shell::kWhite);
  EXPECT_EQ(Downloads().LastTransferError, ui_.fragments[1].text);
  EXPECT_EQ(ui_.fragments[1].text, shell::error_text::kBadData);
  // The codec's own words only in launcher.log, after the URL.
  const std::string log = LogFile();
  EXPECT_NE(log.find(" Url: " + server_.BaseUrl() + "bad.z" +
                     server_.Requests().back().target.substr(6) + "\r\r"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("\r\n"));
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);

  ui_.fragments.clear();
  shell::SetUi(&ui_);  // a fresh panel: the report above is not continued
  EXPECT_FALSE(GetInetFile(true, "bad.z", Target("bad2.dat"), true));
  EXPECT_EQ(ui_.fragments[0].text, "отменено");
  EXPECT_FALSE(ui_.fragments[0].new_line);
}

TEST_F(DownloadsTest, FailedWriteIsReportedAndOfferedForRetry) {
  server_.Serve("/w.dat", "some content");
  platform::SetWriteFailureCountdown(0);
  const bool ok = DownloadToFile("w.dat", Target("w.dat"), "", false);
  platform::SetWriteFailureCountdown(-1);
  EXPECT_FALSE(ok);
  ASSERT_EQ(ui_.fragments.size(), 2u);
  EXPECT_EQ(ui_.fragments[0].text, "Ошибка распаковки файла w.dat");
  // The injected failure stands for an I/O error of the disk.
  const std::string shown = "Ошибка чтения или записи файла " + Target("w.dat");
  EXPECT_EQ(ui_.fragments[1].text, shown);
  EXPECT_EQ(Downloads().LastTransferError, shown);
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
}

TEST_F(DownloadsTest, TargetThatCannotBeCreatedIsReported) {
  dir_.WriteFile("blocker", "a file where a folder should be");
  EXPECT_FALSE(GetInetFile(true, "x", Target("blocker\\x.dat"), false));
  EXPECT_EQ(ui_.fragments[0].text, "отменено");
  EXPECT_FALSE(Downloads().LastTransferError.empty());
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 1u);
  EXPECT_EQ(server_.RequestCount("/x"), 0u);
}

// ---- DownloadText ----

TEST_F(DownloadsTest, DownloadTextReadsLines) {
  server_.Serve("/version.ini", "Version=5\nLauncherVer=3\r\nName=Сервер");
  EXPECT_EQ(DownloadText(server_.BaseUrl() + "version.ini"),
            "Version=5\r\nLauncherVer=3\r\nName=Сервер\r\n");
  // The platform client takes an error page as the document.
  server_.Serve("/gone", "<html>Not here</html>", 404);
  EXPECT_EQ(DownloadText(server_.BaseUrl() + "gone"), "<html>Not here</html>\r\n");
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());
}

TEST_F(DownloadsTest, DownloadTextFailureOffersRetry) {
  ui_.retry_answers = {false};
  EXPECT_EQ(DownloadText("http://127.0.0.1:1/version.ini"), "");
  ASSERT_EQ(ui_.fragments.size(), 2u);
  EXPECT_EQ(ui_.fragments[0].text, "ошибка");
  EXPECT_EQ(ui_.fragments[0].colour, shell::kRed);
  EXPECT_FALSE(ui_.fragments[0].new_line);
  EXPECT_EQ(ui_.fragments[1].text, Downloads().LastTransferError);
  EXPECT_EQ(Downloads().LastTransferError, "Не удалось подключиться к серверу 127.0.0.1:1");
  EXPECT_TRUE(shell::ErrorForm().ErrorLabel().starts_with("Ошибка загрузки данных\r\n" +
                                                          Downloads().LastTransferError));
  // The library's own words go to launcher.log only.
  const std::string log = LogFile();
  EXPECT_NE(log.find(" Url: http://127.0.0.1:1/version.ini\r\r"), std::string::npos) << log;
  EXPECT_NE(log.find("onnect"), std::string::npos) << log;
}

// Each attempt's "ошибка" completes a line of its own: after the first attempt's reason, the
// next one's is not glued to the end of it.
TEST_F(DownloadsTest, EveryAttemptsFailureIsOnALineOfItsOwn) {
  ui_.retry_answers = {true, false};
  shell::LogMessage("Проверка обновлений...", shell::kLightOrange, shell::kPlain, true);
  EXPECT_EQ(DownloadText("http://127.0.0.1:1/version.ini"), "");
  const std::string why = "Не удалось подключиться к серверу 127.0.0.1:1";
  EXPECT_EQ(ui_.LogText(), "\nПроверка обновлений...ошибка\n" + why + "\nошибка\n" + why);
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 2u);
}

TEST_F(DownloadsTest, WatchdogGivesEmptyTextWithoutDialog) {
  SetTextWatchdogForTesting(std::chrono::milliseconds(100));
  server_.Serve("/slow.ini", HttpTestServer::Response{200, "late=1", HttpTestServer::Fault::kSlow,
                                                      std::chrono::minutes(5)});
  server_.Serve("/next.ini", "next=2");
  EXPECT_EQ(DownloadText(server_.BaseUrl() + "slow.ini"), "");
  EXPECT_TRUE(ui_.retry_dialogs_shown.empty());

  // The abandoned request ends late; it must not touch the next transfer's result.
  SetTextWatchdogForTesting(std::chrono::milliseconds(60'000));
  EXPECT_EQ(DownloadText(server_.BaseUrl() + "next.ini"), "next=2\r\n");
  server_.ReleaseWaiters();
  while (TDownloadThread::Running() > 0) platform::PumpAndWait();
  EXPECT_EQ(Downloads().DownloadedText, "next=2\r\n");
  EXPECT_TRUE(ui_.fragments.empty());
}

// ---- Small functions ----

TEST(DownloadHelpersTest, UnixTimeNowAndToUrlPath) {
  EXPECT_EQ(UnixTimeNow(25569.0), 0);
  EXPECT_EQ(UnixTimeNow(25570.5), 129600);
  EXPECT_EQ(UnixTimeNow(45000.0 + 1.0 / 86400 * 0.6), int64_t{(45000 - 25569)} * 86400 + 1);
  EXPECT_EQ(UnixTimeNow(25568.0), -86400);
  EXPECT_EQ(ToUrlPath("http://h/element\\a\\b.dat"), "http://h/element/a/b.dat");
  EXPECT_TRUE(std::regex_match(RandValue(), std::regex("-?[0-9]+")));
}

TEST(DownloadHelpersTest, BodyToText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\n", "a\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"\xEF\xBB\xBFVersion=1", "Version=1\r\n"},
      {"x\xFFy", "x\xEF\xBF\xBDy\r\n"},                              // not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\r\n"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD\r\n"},                  // cut short
      {"Сервер", "Сервер\r\n"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(BodyToText(body), text) << body;
}

}  // namespace
}  // namespace net

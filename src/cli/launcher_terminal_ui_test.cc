#include "cli/launcher_terminal_ui.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "net/download_workers.h"
#include "net/downloads.h"
#include "net/downloads_test_helper.h"
#include "net/http_client.h"
#include "platform/dispatcher.h"
#include "platform/line_printer.h"
#include "shell/app_state.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/ui.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/update_state.h"

namespace cli {
namespace {

// A terminal whose output is kept in files of a temporary folder (memory streams are not to be had
// on every system), read back whole.
struct Capture {
  // Must stay above out and err, whose initializers already use the folder. The destructor body
  // closes both files before the members, and with them the folder, are destroyed.
  testing_util::TempDir dir;
  FILE* out = Open("out");
  FILE* err = Open("err");
  ~Capture() {
    std::fclose(out);
    std::fclose(err);
  }
  FILE* Open(const char* name) const {
    // Binary: the test sees the bytes the terminal code wrote, without line-end translation.
    FILE* f = std::fopen(dir.Child(name).c_str(), "w+b");
    // Throwing stops the test at once; a null stream would otherwise go straight into the stdio
    // calls.
    if (f == nullptr) throw std::runtime_error("cannot open " + dir.Child(name));
    return f;
  }
  static std::string Contents(FILE* f) {
    // Output still in the buffer has to reach the file before the same stream turns to reading.
    std::fflush(f);
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fseek(f, 0, SEEK_END);  // the terminal goes on writing at the end
    return text;
  }
  std::string Out() { return Contents(out); }
  std::string Err() { return Contents(err); }
};

class LauncherTerminalUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::ResetAppState();
    shell::ResetServers();
    shell::App().LauncherDir = dir_.ProgramDir();
    dir_.WriteFile("launcher.ini", "[Options]\r\n");
    shell::Servers().ServerList = {{"http://one/", "Первый"}, {"http://two/", "Второй"}};
    shell::ApplyCurrentServer();
  }
  void TearDown() override {
    shell::ResetServers();
    shell::ResetAppState();
    update::ResetUpdateState();  // the transfers' last results
  }
  testing_util::TempDir dir_;
  Capture term_;
  uint64_t now_ = 0;
};

TEST_F(LauncherTerminalUiTest, LogFragmentsKeepTheirLinesAndColoursOnlyWhenAsked) {
  LauncherTerminalUi::Options plain;
  LauncherTerminalUi ui(plain, term_.out, term_.err);
  ui.AppendLog("Проверка обновлений...", shell::kLightOrange, 0, true);
  ui.AppendLog("версия 2", shell::kAmber, 0, false);
  // An empty new line first ends the line before it, and "next" then ends the empty one, which
  // gives the two breaks in a row below. The last break comes from Finish.
  ui.AppendLog("", shell::kWhite, 0, true);
  ui.AppendLog("next", shell::kWhite, 0, true);
  ui.Finish();
  EXPECT_EQ(term_.Out(), "Проверка обновлений...версия 2\n\nnext\n");
  EXPECT_EQ(term_.Err(), "");  // no progress line when stderr is not a terminal

  Capture coloured;
  LauncherTerminalUi::Options colour;
  colour.colour = true;
  // Declared after coloured, so that its destructor, which still flushes the stream, runs before
  // the files are closed.
  LauncherTerminalUi ui2(colour, coloured.out, coloured.err);
  ui2.AppendLog("ошибка", shell::kRed, 0, false);
  ui2.Finish();
  EXPECT_EQ(coloured.Out(), "\x1b[38;2;237;83;52mошибка\x1b[0m\n");
}

// A message or retry prompt on stderr ends the open log line first only where both streams reach
// one place (a terminal, "2>&1"); with stdout on its own (a pipe, a file) its lines stay as the
// log has them, whatever went to stderr between.
TEST_F(LauncherTerminalUiTest, StderrTextBreaksTheLogLineOnlyWhereItShows) {
  auto script = [this](LauncherTerminalUi& ui) {
    ui.AppendLog("Проверка a.txt...", shell::kWhite, 0, true);
    shell::RetryDialog dialog([this] { return now_; });
    dialog.Prepare("Ошибка загрузки файла a.txt");
    EXPECT_TRUE(ui.ShowRetryDialog(dialog));
    ui.AppendLog("Продолжаем проверку...", shell::kWhite, 0, true);
    ui.AppendLog("ok", shell::kWhite, 0, false);
    ui.ShowMessage("Сообщение");
    ui.AppendLog("Итог", shell::kWhite, 0, true);
    ui.Finish();
  };
  LauncherTerminalUi::Options yes;
  yes.assume_yes = true;
  {
    SCOPED_TRACE("apart");
    Capture term;
    LauncherTerminalUi ui(yes, term.out, term.err);
    script(ui);
    EXPECT_EQ(term.Out(), "Проверка a.txt...\nПродолжаем проверку...ok\nИтог\n");
    const std::string err = term.Err();
    EXPECT_EQ(err.rfind("Ошибка загрузки файла a.txt\n", 0), 0u) << err;
    EXPECT_NE(err.find("\nСообщение\n"), std::string::npos) << err;
  }
  {
    SCOPED_TRACE("one place");
    Capture term;
    yes.one_place = true;
    LauncherTerminalUi ui(yes, term.out, term.out);
    script(ui);
    const std::string all = term.Out();
    EXPECT_EQ(all.rfind("Проверка a.txt...\nОшибка загрузки файла a.txt\n", 0), 0u) << all;
    EXPECT_NE(all.find("\nПродолжаем проверку...ok\nСообщение\nИтог\n"), std::string::npos) << all;
  }
}

// On a smart terminal the bar and status stay on stderr's last line: taken away while a log line
// is printed on stdout and drawn again after it.
TEST_F(LauncherTerminalUiTest, TheProgressLineMakesWayForLogLines) {
  LauncherTerminalUi::Options smart;
  smart.progress = true;
  LauncherTerminalUi ui(smart, term_.out, term_.err);
  ui.SetStatusText("Загрузка");
  ui.AppendLog("line", shell::kWhite, 0, true);
  ui.Finish();
  EXPECT_EQ(term_.Out(), "line\n");
  const std::string bar = "\r\x1b[K[------------------------] Загрузка";
  // In order: the bar drawn for the status text, its removal before the log line, the bar again
  // after it, and the removal by Finish. No progress was reported, so the maximum is 0 and all 24
  // cells are dashes.
  EXPECT_EQ(term_.Err(), bar + "\r\x1b[K" + bar + "\r\x1b[K");
}

// NO_COLOR set to anything but nothing turns colours off.
TEST(NoColourTest, FollowsTheConvention) {
#ifdef _WIN32
  GTEST_SKIP() << "setenv and unsetenv are POSIX; the check is the same code on every system";
#else
  ::unsetenv("NO_COLOR");
  EXPECT_FALSE(platform::LinePrinter::NoColourWanted());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_FALSE(platform::LinePrinter::NoColourWanted());
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_TRUE(platform::LinePrinter::NoColourWanted());
  ::unsetenv("NO_COLOR");
#endif
}

TEST_F(LauncherTerminalUiTest, QuestionsReadTheTerminalOrAnswerYesWithTheFlag) {
  std::deque<std::optional<std::string>> answers = {std::string("y"), std::string("нет"),
                                                    std::nullopt};
  LauncherTerminalUi ui(LauncherTerminalUi::Options{}, term_.out, term_.err);
  ui.SetLineReader([&](int, bool* eof) {
    // Copied, because pop_front destroys the element that front refers to.
    auto a = answers.front();
    answers.pop_front();
    *eof = !a.has_value();
    return a;
  });
  EXPECT_TRUE(ui.Confirm("Начать обновление сейчас?", shell::ConfirmButtons::kOkCancel));
  // The reader hands out "нет", which is not among the accepted answers and so means No.
  EXPECT_FALSE(ui.Confirm("again", shell::ConfirmButtons::kYesNo));
  EXPECT_FALSE(ui.Confirm("end of input", shell::ConfirmButtons::kYesNo));  // nobody answers: No
  LauncherTerminalUi::Options yes;
  yes.assume_yes = true;
  // This ui gets no line reader, so Confirm has to answer by itself before it would wait for real
  // input.
  LauncherTerminalUi ui2(yes, term_.out, term_.err);
  EXPECT_TRUE(ui2.Confirm("Удалить битый архив?", shell::ConfirmButtons::kYesNo));
}

TEST_F(LauncherTerminalUiTest, RetryPromptCountsDownAndRetriesOnTheNextServer) {
  shell::RetryDialog dialog([this] { return now_; });
  LauncherTerminalUi ui(LauncherTerminalUi::Options{}, term_.out, term_.err);
  ui.SetLineReader([this](int, bool* eof) {
    *eof = false;
    now_ += 1000;  // a second passes without an answer
    return std::optional<std::string>();
  });
  dialog.Prepare("Ошибка загрузки файла a.txt\r\nTimeout");
  EXPECT_TRUE(ui.ShowRetryDialog(dialog));
  const std::string err = term_.Err();
  EXPECT_NE(err.find(std::string(shell::kRetryHint) + " (" +
                     std::to_string(shell::kRetryCountdown) + ")"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Повторить (1)"), std::string::npos);
  EXPECT_NE(err.find("Первый [s]"), std::string::npos);
  EXPECT_EQ(shell::Servers().UpdateServerUrl, "http://two/");
  EXPECT_TRUE(shell::Servers().ServerChanged);
}

TEST_F(LauncherTerminalUiTest, RetryPromptAnswers) {
  struct Case {
    const char* answer;
    bool result;
    const char* server;
  };
  // "n" gives up and leaves the server alone; the empty answer is plain Enter, which retries and
  // moves to the second server.
  for (Case c : {Case{"n", false, "http://one/"}, Case{"", true, "http://two/"}}) {
    SCOPED_TRACE(c.answer);
    // Set back for each case, since a retry changes the current server and the cases must not
    // depend on their order.
    shell::Servers().CurrentServerIndex = 0;
    shell::ApplyCurrentServer();
    shell::RetryDialog dialog([this] { return now_; });
    LauncherTerminalUi ui(LauncherTerminalUi::Options{}, term_.out, term_.err);
    ui.SetLineReader([&](int, bool* eof) {
      *eof = false;
      return std::optional<std::string>(c.answer);
    });
    dialog.Prepare("Ошибка загрузки данных\r\nx");
    EXPECT_EQ(ui.ShowRetryDialog(dialog), c.result);
    EXPECT_EQ(shell::Servers().UpdateServerUrl, c.server);
  }
}

// A stop asked meanwhile (Ctrl-C) gives the transfer up at the prompt, with or without --yes,
// without waiting for an answer.
TEST_F(LauncherTerminalUiTest, AStopAnswersTheRetryPromptWithNo) {
  for (bool assume_yes : {false, true}) {
    SCOPED_TRACE(assume_yes ? "--yes" : "asked");
    LauncherTerminalUi::Options o;
    o.assume_yes = assume_yes;
    LauncherTerminalUi ui(o, term_.out, term_.err);
    int reads = 0;
    ui.SetLineReader([&](int, bool* eof) {
      ++reads;
      *eof = false;
      return std::optional<std::string>("y");
    });
    shell::App().StopRequested = true;
    shell::RetryDialog dialog([this] { return now_; });
    dialog.Prepare("Ошибка загрузки файла a.txt\r\nTimeout");
    EXPECT_FALSE(ui.ShowRetryDialog(dialog));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(shell::Servers().UpdateServerUrl, "http://one/");  // no switch to the other server
  }
}

TEST_F(LauncherTerminalUiTest, WithYesOneTransferIsRetriedThreeTimesThenGivenUp) {
  LauncherTerminalUi::Options yes;
  yes.assume_yes = true;
  LauncherTerminalUi ui(yes, term_.out, term_.err);
  std::vector<bool> results;
  for (int i = 0; i < 4; ++i) {
    // The dialog is new each time while the ui stays, because the count of retries is kept in the
    // ui. The first line of the text is the same in all four, so they count as one transfer
    // although the second line differs.
    shell::RetryDialog dialog([this] { return now_; });
    dialog.Prepare("Ошибка загрузки файла a.txt\r\nattempt " + std::to_string(i));
    results.push_back(ui.ShowRetryDialog(dialog));
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
  // Another transfer starts with a fresh allowance.
  shell::RetryDialog other([this] { return now_; });
  other.Prepare("Ошибка загрузки файла b.txt\r\nx");
  EXPECT_TRUE(ui.ShowRetryDialog(other));
}

// The allowance belongs to the transfer, not to the text of its error: a later transfer that fails
// the same way (the same file name, or any document) gets its own three retries.
TEST_F(LauncherTerminalUiTest, WithYesEveryTransferGetsItsOwnThreeRetries) {
  testing_util::RawTcpServer server(testing_util::RawTcpServer::Mode::kReset);
  shell::Servers().ServerList = {{server.BaseUrl(), "one"}};
  shell::Servers().CurrentServerIndex = 0;
  shell::ApplyCurrentServer();
  platform::SetMainThread();
  net::SetTextErrorPauseForTesting(std::chrono::milliseconds(0));
  LauncherTerminalUi::Options yes;
  yes.assume_yes = true;
  LauncherTerminalUi ui(yes, term_.out, term_.err);
  shell::SetUi(&ui);
  struct Case {
    const char* what;
    std::function<void()> transfer;
  };
  const Case cases[] = {
      {"a document", [&] { net::DownloadText(server.BaseUrl() + "version.ini"); }},
      {"a file", [&] { net::GetInetFile(true, "x.txt", dir_.Child("x.txt"), false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int transfer = 1; transfer <= 2; ++transfer) {
      const std::string before = term_.Err();
      c.transfer();
      const std::string shown = term_.Err().substr(before.size());
      size_t retries = 0;
      for (size_t at = shown.find(shell::kRetryHint); at != std::string::npos;
           at = shown.find(shell::kRetryHint, at + 1)) {
        ++retries;
      }
      EXPECT_EQ(retries, 3u) << "transfer " << transfer << ":\n" << shown;
    }
  }
  shell::SetUi(nullptr);
  net::SetTextErrorPauseForTesting(std::chrono::milliseconds(1000));
  net::IdHTTP().Disconnect();
}

}  // namespace
}  // namespace cli

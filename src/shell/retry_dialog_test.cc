/*
 * Drives the retry dialog's model without a window and checks its texts, its countdown, its server
 * switches and its result. Time is the fixture's own variable, moved by hand, so fifteen seconds
 * pass without waiting. Most tests load a real server list from a launcher.ini in a temporary
 * folder, call Prepare, then click or advance the clock and look at the model, at Servers() and
 * sometimes at the file. The later tests go through ShowDownloadError, where a recording ui plays
 * the front end on the shared ErrorForm(). App state, servers and ErrorForm() outlive a test, so
 * the fixture restores them around each one.
 */
#include "shell/retry_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

// Spelled out in full, so a change to the wording the user sees fails the label tests.
constexpr const char* kBlocked =
    "Возможно работу лаунчера блокирует ваш антивирус/файервол или отсутствует соединение с "
    "интернетом";

// The retry button's caption while `seconds` remain.
std::string CountdownCaption(int seconds) {
  // The leading ampersand is the caption's access-key mark, not text: 14 gives "&Повторить (14)".
  return "&" + std::string(kRetryHint) + " (" + std::to_string(seconds) + ")";
}

TEST(TimeoutCheckCaptionTest, TellsTheCountdownsSeconds) {
  EXPECT_EQ(TimeoutCheckCaption(), TimeoutCheckCaption(kRetryCountdown));
  struct Case {
    int seconds;
    const char* caption;
  };
  // Russian has three forms here: 1 and 21 take one, 3 and 24 another, the rest the third. 11 and
  // 12 are the cases where the last digit alone would choose wrongly.
  for (const Case& c : {Case{15, "Автоматический повтор через 15 секунд"},
                        Case{1, "Автоматический повтор через 1 секунду"},
                        Case{3, "Автоматический повтор через 3 секунды"},
                        Case{11, "Автоматический повтор через 11 секунд"},
                        Case{12, "Автоматический повтор через 12 секунд"},
                        Case{21, "Автоматический повтор через 21 секунду"},
                        Case{24, "Автоматический повтор через 24 секунды"},
                        Case{30, "Автоматический повтор через 30 секунд"}}) {
    EXPECT_EQ(TimeoutCheckCaption(c.seconds), c.caption) << c.seconds;
  }
}

class RetryDialogTest : public ::testing::Test {
 protected:
  // The lambda reads now_ at each call, so moving now_ moves the dialog's time. dialog_ is
  // declared after now_ and is therefore built when now_ already has its value.
  RetryDialogTest() : dialog_([this] { return now_; }) {
    ResetAppState();
    ResetServers();
    App().LauncherDir = dir_.ProgramDir();
  }
  // ErrorForm() lives on after the test, and a derived fixture may have given it a clock that
  // captures this object, so the clock is replaced before the object goes. The ticks are put back
  // because the dialog carries them from one showing to the next.
  ~RetryDialogTest() override {
    ErrorForm().SetClock({});
    ErrorForm().SetTimeoutChecked(true);
    ErrorForm().SetOtherServChecked(true);
    ResetServers();
    ResetAppState();
  }

  void UseServers(int count, int current) {
    std::string ini = "[UpdateServers]\r\nServerCount=" + std::to_string(count) + "\r\n";
    for (int n = 1; n <= count; ++n) {
      ini += "UpdateServerHost_" + std::to_string(n) + "=http://s" + std::to_string(n) + "/\r\n";
      ini += "UpdateServerName_" + std::to_string(n) + "=S" + std::to_string(n) + "\r\n";
    }
    ini += "CurrentServer=" + std::to_string(current) + "\r\n";
    dir_.WriteFile("launcher.ini", ini);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails further down.
    ASSERT_TRUE(LoadServerList());
  }

  // Advances the controlled clock by `ms` and lets the dialog run its due ticks.
  void Advance(uint64_t ms) {
    now_ += ms;
    dialog_.Poll();
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  uint64_t now_ = 1'000'000;
  RetryDialog dialog_;
};

TEST_F(RetryDialogTest, OneServer) {
  UseServers(1, 1);
  dialog_.Prepare("Ошибка загрузки файла a.dat\r\nHTTP/1.1 404 Not Found");
  // The message comes first, then a blank line, then the fixed paragraph. With a single server the
  // advice to choose another one is left out.
  EXPECT_EQ(
      dialog_.ErrorLabel(),
      std::string("Ошибка загрузки файла a.dat\r\nHTTP/1.1 404 Not Found\r\n\r\n") + kBlocked);
  EXPECT_FALSE(dialog_.SelServerVisible());
  EXPECT_FALSE(dialog_.OtherServVisible());
  EXPECT_EQ(dialog_.YesButCaption(), CountdownCaption(kRetryCountdown));
  EXPECT_FALSE(dialog_.Closed());

  dialog_.YesButClick();
  EXPECT_EQ(dialog_.ModalResult(), RetryDialog::Result::kYes);
  // The "other server" box is ticked by default, but switching also takes at least two servers, so
  // Yes changes nothing here.
  EXPECT_FALSE(Servers().ServerChanged);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s1/");
}

TEST_F(RetryDialogTest, SeveralServersShowTheServerButton) {
  UseServers(2, 2);
  dialog_.Prepare("m");
  EXPECT_EQ(dialog_.ErrorLabel(), std::string("m\r\n\r\n") + kBlocked +
                                      "\r\n\r\nПопробуйте выбрать другой сервер обновлений");
  EXPECT_TRUE(dialog_.SelServerVisible());
  EXPECT_TRUE(dialog_.OtherServVisible());
  EXPECT_EQ(dialog_.SelServerCaption(), "S2");
}

TEST_F(RetryDialogTest, CountdownRunsOutAndSwitchesOnce) {
  UseServers(2, 1);
  dialog_.Prepare("m");
  Advance(1000);
  EXPECT_EQ(dialog_.Countdown(), 14);
  EXPECT_EQ(dialog_.YesButCaption(), "&Повторить (14)");
  // One millisecond short of the end: 14,999 ms have passed, which makes 14 ticks due and leaves
  // the count at 1. The fifteenth tick closes the dialog.
  Advance(13'999);
  EXPECT_EQ(dialog_.Countdown(), 1);
  EXPECT_FALSE(dialog_.Closed());
  EXPECT_EQ(dialog_.MsUntilNextTick(), 1);
  Advance(1);
  EXPECT_EQ(dialog_.ModalResult(), RetryDialog::Result::kYes);
  EXPECT_TRUE(Servers().ServerChanged);
  EXPECT_EQ(Servers().CurrentServerIndex, 1);
  EXPECT_EQ(Servers().PreviousServerUrl, "http://s1/");
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s2/");
  // The file counts servers from 1, so index 1 is stored as 2.
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 2);
  // Nothing more happens once closed, however long the front end keeps polling.
  Advance(60'000);
  EXPECT_EQ(Servers().CurrentServerIndex, 1);
  EXPECT_EQ(dialog_.MsUntilNextTick(), -1);
}

TEST_F(RetryDialogTest, CountdownWithoutOtherServerKeepsServer) {
  UseServers(2, 1);
  // Unticked before Prepare, which keeps the boxes as they are, so the setting is in force for the
  // whole countdown.
  dialog_.SetOtherServChecked(false);
  dialog_.Prepare("m");
  Advance(15'000);
  EXPECT_EQ(dialog_.ModalResult(), RetryDialog::Result::kYes);
  EXPECT_FALSE(Servers().ServerChanged);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s1/");
}

TEST_F(RetryDialogTest, UntickingAutomaticRetryStopsCountdown) {
  UseServers(1, 1);
  dialog_.Prepare("m");
  Advance(5000);
  dialog_.SetTimeoutChecked(false);
  EXPECT_EQ(dialog_.YesButCaption(), "&Повторить");
  EXPECT_FALSE(dialog_.TimerEnabled());
  Advance(100'000);
  EXPECT_FALSE(dialog_.Closed());

  // Ticking the box again starts a full countdown instead of resuming the 10 seconds that were
  // left: 14 more seconds are not enough, the fifteenth is.
  dialog_.SetTimeoutChecked(true);
  EXPECT_EQ(dialog_.YesButCaption(), CountdownCaption(kRetryCountdown));
  Advance(14'000);
  EXPECT_FALSE(dialog_.Closed());
  Advance(1000);
  EXPECT_TRUE(dialog_.Closed());
}

TEST_F(RetryDialogTest, ClickingEitherBoxRestartsCountdown) {
  UseServers(2, 1);
  dialog_.Prepare("m");
  Advance(10'000);
  dialog_.SetOtherServChecked(false);
  EXPECT_EQ(dialog_.Countdown(), kRetryCountdown);
  // Only 5 seconds were left before the click, so 14 more would have closed the dialog had the
  // countdown not started over.
  Advance(14'000);
  EXPECT_FALSE(dialog_.Closed());
}

TEST_F(RetryDialogTest, ServerButtonTwiceThenRetryAdvancesThreeTimes) {
  UseServers(4, 1);
  dialog_.Prepare("m");
  Advance(3000);
  dialog_.SelServerClick();
  EXPECT_EQ(dialog_.Countdown(), kRetryCountdown);
  EXPECT_EQ(dialog_.SelServerCaption(), "S2");
  dialog_.SelServerClick();
  EXPECT_FALSE(dialog_.Closed());
  // The button moved the index from 0 to 1 and then to 2; Retry moves it once more, to 3, because
  // the "other server" box is still ticked.
  dialog_.YesButClick();
  EXPECT_EQ(dialog_.ModalResult(), RetryDialog::Result::kYes);
  EXPECT_EQ(Servers().CurrentServerIndex, 3);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s4/");
  // A full URL built on the first server is re-targeted straight to the new one.
  EXPECT_EQ(Servers().PreviousServerUrl, "http://s1/");
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 4);
}

TEST_F(RetryDialogTest, EachShowingStartsAfresh) {
  UseServers(2, 1);
  dialog_.Prepare("m");
  dialog_.SetOtherServChecked(false);
  dialog_.SelServerClick();
  dialog_.NoButClick();
  EXPECT_EQ(dialog_.ModalResult(), RetryDialog::Result::kNo);
  // Cancel does not undo a switch already made with the server button.
  EXPECT_TRUE(Servers().ServerChanged);

  Advance(7000);
  dialog_.Prepare("again");
  EXPECT_FALSE(dialog_.Closed());
  EXPECT_FALSE(Servers().ServerChanged);
  EXPECT_EQ(dialog_.Countdown(), kRetryCountdown);
  EXPECT_FALSE(dialog_.OtherServChecked());  // the ticks are kept
  EXPECT_EQ(dialog_.SelServerCaption(), "S2");
}

TEST_F(RetryDialogTest, UnwritableSettingsDoNotStopTheSwitch) {
  UseServers(2, 1);
  // The folder changes only after the list is loaded, so just the write inside SelectNextServer
  // fails. That function sets the new server in memory before writing and catches the exception,
  // so the switch stands.
  App().LauncherDir = dir_.ProgramDir() + "missing\\";
  dialog_.Prepare("m");
  EXPECT_NO_THROW(dialog_.SelServerClick());
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s2/");
  EXPECT_EQ(dialog_.SelServerCaption(), "S2");
}

class ShowDownloadErrorTest : public RetryDialogTest {
 protected:
  ShowDownloadErrorTest() {
    // ShowDownloadError works on ErrorForm(), not on the fixture's dialog_, so the shared dialog
    // needs the controlled clock too. The base destructor takes it away again.
    ErrorForm().SetClock([this] { return now_; });
  }
};

TEST_F(ShowDownloadErrorTest, PlainAnswersCountAsButtons) {
  UseServers(2, 1);
  // The answers are used in order, one for each dialog. Neither touches the model, so each is
  // taken as a press of Cancel or Retry.
  ui_.retry_answers = {false, true};
  EXPECT_FALSE(ShowDownloadError("first"));
  EXPECT_FALSE(Servers().ServerChanged);
  EXPECT_TRUE(ShowDownloadError("second"));
  // Retry with the "other server" box ticked moves on, as the dialog's own button does.
  EXPECT_TRUE(Servers().ServerChanged);
  EXPECT_EQ(Servers().UpdateServerUrl, "http://s2/");
  EXPECT_EQ(ui_.retry_dialogs_shown.size(), 2u);
  EXPECT_FALSE(ErrorForm().TimerEnabled());
}

TEST_F(ShowDownloadErrorTest, FrontEndDrivesTheModel) {
  UseServers(3, 1);
  std::string label;
  ui_.retry_handler = [&](RetryDialog& d) {
    label = d.ErrorLabel();
    d.SelServerClick();
    // Each round makes one tick due, so the loop ends when the countdown does. The button moved
    // the index to 1 and the expiry, with the box ticked, moves it to 2.
    while (!d.Closed()) {
      now_ += 1000;
      d.Poll();
    }
    return false;  // ignored: the model was closed by the countdown with Yes
  };
  EXPECT_TRUE(ShowDownloadError("Ошибка загрузки данных\r\nboom"));
  EXPECT_TRUE(label.starts_with("Ошибка загрузки данных\r\nboom\r\n\r\n"));
  EXPECT_EQ(Servers().CurrentServerIndex, 2);
  EXPECT_EQ(Servers().PreviousServerUrl, "http://s1/");
  EXPECT_FALSE(ErrorForm().TimerEnabled());

  // The opposite mismatch: the model is closed with No, and the returned true must not override
  // it.
  ui_.retry_handler = [&](RetryDialog& d) {
    d.NoButClick();
    return true;
  };
  EXPECT_FALSE(ShowDownloadError("x"));
  EXPECT_EQ(Servers().CurrentServerIndex, 2);
}

TEST_F(ShowDownloadErrorTest, FailingFrontEndCountsAsCancel) {
  UseServers(1, 1);
  ui_.retry_handler = [](RetryDialog&) -> bool { throw std::runtime_error("window gone"); };
  EXPECT_FALSE(ShowDownloadError("x"));
  // The countdown has to stop on this path too, or the shared dialog would keep a running timer
  // after the front end failed.
  EXPECT_FALSE(ErrorForm().TimerEnabled());
}

TEST_F(ShowDownloadErrorTest, WorkerCallRunsOnMainThread) {
  UseServers(1, 1);
  bool on_main = false;
  ui_.retry_handler = [&](RetryDialog&) {
    on_main = platform::IsMainThread();
    return true;
  };
  std::atomic<bool> done{false};
  bool result = false;
  // The dialog runs on the main thread while the worker waits for its answer, so the main thread
  // must pump before it joins; joining at once would block both.
  std::thread worker([&] {
    result = ShowDownloadError("from worker");
    done = true;
    // Wakes the pump after `done` is set; otherwise the main thread could stay asleep in
    // PumpAndWait with nothing left to arrive.
    platform::WakeMainThread();
  });
  while (!done) platform::PumpAndWait();
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(on_main);
}

// A fetch that checks what arrived and fetches again (nested scopes) is one transfer; the next
// outermost scope is another; outside every scope there is none.
TEST(TransferScopeTest, NestedScopesAreOneTransfer) {
  // A clock fixed at 0 makes no tick due, so only the transfer number varies between showings.
  RetryDialog dialog([] { return uint64_t{0}; });
  dialog.Prepare("outside");
  EXPECT_EQ(dialog.Transfer(), 0u);
  uint64_t first = 0;
  {
    TransferScope fetch_and_check;
    dialog.Prepare("check failed");
    first = dialog.Transfer();
    EXPECT_NE(first, 0u);
    {
      TransferScope download;
      dialog.Prepare("download failed");
      EXPECT_EQ(dialog.Transfer(), first);
    }
    // Closing the inner scope must not end the transfer while the outer one is open.
    dialog.Prepare("check failed again");
    EXPECT_EQ(dialog.Transfer(), first);
  }
  {
    TransferScope next;
    dialog.Prepare("next file");
    EXPECT_NE(dialog.Transfer(), first);
    EXPECT_NE(dialog.Transfer(), 0u);
  }
}

}  // namespace
}  // namespace shell

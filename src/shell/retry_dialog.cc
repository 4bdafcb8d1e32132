#include "shell/retry_dialog.h"

#include <atomic>
#include <exception>

#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/server_list.h"
#include "shell/ui.h"

namespace shell {

TransferScope::TransferScope() {
  ShellState& s = Shell();
  if (s.TransferDepth++ == 0) s.OpenTransfer = ++s.TransferSerial;
}

TransferScope::~TransferScope() {
  ShellState& s = Shell();
  if (--s.TransferDepth == 0) s.OpenTransfer = 0;
}

std::string TimeoutCheckCaption(int seconds) {
  // "через" takes the accusative: 1, 21 секунду; 2-4, 22-24 секунды; 5-20, 25-30 секунд.
  const int last = seconds % 10, last_two = seconds % 100;
  const char* unit = kSecondsMany;
  if (last == 1 && last_two != 11) {
    unit = kSecondsOne;
  } else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
    unit = kSecondsFew;
  }
  return Format(kAutoRetryFormat, seconds, unit);
}

RetryDialog::RetryDialog(Clock clock) : yes_hint_(kRetryHint) {
  SetClock(std::move(clock));
  RefreshCurTime();
}

void RetryDialog::SetClock(Clock clock) {
  clock_ = clock ? std::move(clock) : Clock([] { return platform::TickCount(); });
}

uint64_t RetryDialog::Now() const { return clock_(); }

bool RetryDialog::SwitchesServer() const {
  return Servers().ServerList.size() >= 2 && other_serv_checked_;
}

void RetryDialog::Prepare(const std::string& message) {
  transfer_ = Shell().OpenTransfer;
  const ServerState& s = Servers();
  Servers().ServerChanged = false;
  error_label_ = message + "\r\n\r\n" + kBlockedHint;
  if (s.ServerList.size() < 2 || s.CurrentServerIndex < 0 ||
      s.CurrentServerIndex >= static_cast<int>(s.ServerList.size())) {
    sel_server_visible_ = false;
    other_serv_visible_ = false;
  } else {
    error_label_ += std::string("\r\n\r\n") + kOtherServerHint;
    sel_server_caption_ = s.ServerList[static_cast<size_t>(s.CurrentServerIndex)].name;
    sel_server_visible_ = true;
    other_serv_visible_ = true;
  }
  result_ = Result::kNone;
  InitTimer();
}

void RetryDialog::InitTimer() {
  countdown_ = kRetryCountdown;
  timer_enabled_ = timeout_checked_;
  next_tick_ = Now() + kRetryTickMs;
  RefreshCurTime();
}

void RetryDialog::RefreshCurTime() {
  if (timeout_checked_) {
    yes_caption_ = Format("&%s (%d)", yes_hint_.c_str(), countdown_);
  } else {
    yes_caption_ = "&" + yes_hint_;
  }
}

void RetryDialog::Timer1Timer() {
  if (Closed()) return;
  --countdown_;
  RefreshCurTime();
  if (countdown_ > 0) return;
  // The switch must come before closing: SelServerClick calls InitTimer, which sets the countdown
  // back to 15 and may turn the timer on again. The lines below then close the dialog and stop it.
  if (SwitchesServer()) SelServerClick();
  result_ = Result::kYes;
  timer_enabled_ = false;
}

void RetryDialog::YesButClick() {
  if (Closed()) return;
  if (SwitchesServer()) SelServerClick();
  result_ = Result::kYes;
  timer_enabled_ = false;
}

void RetryDialog::NoButClick() {
  if (Closed()) return;
  result_ = Result::kNo;
  timer_enabled_ = false;
}

void RetryDialog::SelServerClick() {
  const ServerState& s = Servers();
  if (s.ServerList.empty()) return;
  InitTimer();
  SelectNextServer();  // sets ServerChanged, writes CurrentServer, notifies
  // s refers to the live state, so the index read here is already the new server's.
  sel_server_caption_ = s.ServerList[static_cast<size_t>(s.CurrentServerIndex)].name;
}

void RetryDialog::TimeoutCheckClick() { InitTimer(); }

void RetryDialog::SetTimeoutChecked(bool checked) {
  timeout_checked_ = checked;
  TimeoutCheckClick();
}

void RetryDialog::SetOtherServChecked(bool checked) {
  other_serv_checked_ = checked;
  TimeoutCheckClick();
}

void RetryDialog::Poll() {
  uint64_t now = Now();
  while (timer_enabled_ && !Closed() && now >= next_tick_) {
    // Moved on by one interval rather than to the current time, so a late poll catches up: 15000
    // ms after the start it runs 15 ticks. It comes before the tick because a server switch there
    // sets next_tick_ anew.
    next_tick_ += kRetryTickMs;
    Timer1Timer();
  }
}

int64_t RetryDialog::MsUntilNextTick() const {
  if (!timer_enabled_ || Closed()) return -1;
  uint64_t now = Now();
  return now >= next_tick_ ? 0 : static_cast<int64_t>(next_tick_ - now);
}

RetryDialog& ErrorForm() {
  static RetryDialog dialog;
  return dialog;
}

bool ShowDownloadError(const std::string& message) {
  bool retry = false;
  auto show = [&] {
    RetryDialog& dialog = ErrorForm();
    try {
      dialog.Prepare(message);
      bool answer = CurrentUi().ShowRetryDialog(dialog);
      // Still open means the front end only answered. The answer goes through the button handlers,
      // so a plain true also switches server when that box is ticked.
      if (!dialog.Closed()) {
        if (answer) {
          dialog.YesButClick();
        } else {
          dialog.NoButClick();
        }
      }
      retry = dialog.ModalResult() == RetryDialog::Result::kYes;
    } catch (const std::exception& e) {
      // Caught inside the main-thread call, so StopTimer below still runs after a front end has
      // failed.
      HandleApplicationException(e);
      retry = false;
    }
    dialog.StopTimer();
  };
  try {
    platform::RunOnMainThread(show);
  } catch (const std::exception& e) {
    HandleApplicationException(e);
    return false;
  }
  return retry;
}

}  // namespace shell

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/shell_texts.h"

namespace shell {

// Seconds before the automatic retry.
inline constexpr int kRetryCountdown = 15;
// Interval of the countdown timer (Timer1).
inline constexpr uint64_t kRetryTickMs = 1000;

// The automatic-retry box's caption, "Автоматический повтор через 15 секунд", built from the
// countdown so the box always tells the seconds the timer counts.
std::string TimeoutCheckCaption(int seconds = kRetryCountdown);

// The model of the retry dialog TErrorForm: its texts, the visibility of the server button and
// the "other server" box, the two check boxes, the countdown and the result. The window and the
// terminal front ends draw it and forward the user's actions to the event methods below; the
// model switches servers itself (through the server list).
//
// The countdown runs on a clock given at construction (milliseconds, monotonic; the platform's
// tick count by default). A front end calls Poll() from its event loop, at least every
// MsUntilNextTick() milliseconds; Poll runs every Timer1 tick that is due.
//
// Main thread only.
class RetryDialog {
 public:
  enum class Result { kNone, kYes, kNo };
  using Clock = std::function<uint64_t()>;

  // The creation handler: captions and hint; both boxes ticked.
  explicit RetryDialog(Clock clock = {});

  void SetClock(Clock clock);

  // ShowDownloadError's preparation before the dialog is shown: clears ServerChanged, builds the
  // label, shows or hides the server button and the "other server" box, opens the dialog (no
  // result yet) and starts the countdown (InitTimer).
  void Prepare(const std::string& message);

  // What the front end draws.
  const std::string& ErrorLabel() const { return error_label_; }
  bool SelServerVisible() const { return sel_server_visible_; }
  const std::string& SelServerCaption() const { return sel_server_caption_; }
  bool OtherServVisible() const { return other_serv_visible_; }
  bool TimeoutChecked() const { return timeout_checked_; }
  bool OtherServChecked() const { return other_serv_checked_; }
  const std::string& YesButCaption() const { return yes_caption_; }  // "&Повторить (15)"
  const std::string& YesButHint() const { return yes_hint_; }
  int Countdown() const { return countdown_; }
  bool TimerEnabled() const { return timer_enabled_; }

  // True once the dialog was closed by one of the events below; Result() tells how.
  bool Closed() const { return result_ != Result::kNone; }
  Result ModalResult() const { return result_; }

  // Event handlers.
  void InitTimer();  // countdown := kRetryCountdown; timer on when the automatic retry is ticked
  void RefreshCurTime();     // the retry button's caption with or without the countdown
  void Timer1Timer();        // one tick of the countdown; at 0: maybe switch server, then Yes
  void YesButClick();        // maybe switch server, then Yes
  void NoButClick();         // No (also Escape and the close box)
  void SelServerClick();     // switch to the next server round robin; the dialog stays open
  void TimeoutCheckClick();  // either box clicked: InitTimer

  // A click on a box: sets its tick, then TimeoutCheckClick.
  void SetTimeoutChecked(bool checked);
  void SetOtherServChecked(bool checked);

  // Runs every Timer1 tick due by the clock (none when the timer is off or the dialog closed).
  void Poll();
  // Milliseconds until the next tick is due (0 when overdue), or -1 when the timer is off.
  int64_t MsUntilNextTick() const;

  // After the dialog has gone: the countdown stops.
  void StopTimer() { timer_enabled_ = false; }

  // The transfer (TransferScope) open when Prepare ran; 0 when none was.
  uint64_t Transfer() const { return transfer_; }

 private:
  uint64_t Now() const;
  bool SwitchesServer() const;  // at least two servers and the "other server" box ticked

  Clock clock_;
  std::string error_label_;
  bool sel_server_visible_ = false;
  std::string sel_server_caption_;
  bool other_serv_visible_ = false;
  bool timeout_checked_ = true;
  bool other_serv_checked_ = true;
  std::string yes_hint_;
  std::string yes_caption_;
  int countdown_ = kRetryCountdown;
  bool timer_enabled_ = false;
  uint64_t next_tick_ = 0;
  Result result_ = Result::kNone;
  uint64_t transfer_ = 0;
};

// One transfer as the retry dialog counts it: every retry dialog shown while the outermost scope
// is open belongs to the same transfer, and the next outermost scope is another one. Scopes nest,
// so a fetch that checks what arrived and fetches again stays one transfer. (The terminal front
// end's --yes gives each transfer three retries.) Only one transfer runs at a time.
class TransferScope {
 public:
  TransferScope();
  ~TransferScope();
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
};

// The one retry dialog, created at first use; it keeps the ticks of its boxes from one showing to
// the next.
RetryDialog& ErrorForm();

// Shows the retry dialog with `message` through the ui port and waits for it; true means retry.
// The front end either drives the model until it is closed, or just answers: an answer given
// while the model is still open counts as pressing Retry (true) or Cancel (false). The countdown
// stops when the dialog goes, however it goes. Called from a worker, it runs on the main thread.
// Never raises: a failing front end counts as Cancel.
bool ShowDownloadError(const std::string& message);

}  // namespace shell

#include "window/launcher_main_logic.h"

#include <exception>

#include "app/startup.h"
#include "shell/app_state.h"
#include "shell/error_texts.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "update/self_update.h"

namespace window {

LauncherMainLogic::LauncherMainLogic(LauncherOperations operations, std::string launcher_dir,
                                     MainWindowView& view)
    : ops_(std::move(operations)), launcher_dir_(std::move(launcher_dir)), view_(view) {}

bool LauncherMainLogic::FormCreate() {
  if (!verify::StartLauncher(launcher_dir_)) {
    // The message has been shown; without a server there is nothing to do.
    view_.Terminate();
    return false;
  }
  view_.SetButtonVisible(Button::kHand, shell::App().HandInstall);
  created_ = true;
  return true;
}

void LauncherMainLogic::SetControlsEnabled(bool enabled) {
  for (Button button : kActionButtons) view_.SetButtonEnabled(button, enabled);
}

void LauncherMainLogic::RunOperation(const std::function<void()>& operation) {
  if (!operation) return;
  try {
    operation();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
    // The operation could not finish in order: say why in the log, and return to the idle
    // state, so that the user is not left with dead buttons.
    shell::LogMessage(shell::ErrorText(e), shell::kRed, shell::kPlain, true);
    SetControlsEnabled(true);
    view_.SetButtonVisible(Button::kStop, false);
  }
}

void LauncherMainLogic::FormActivate() {
  if (activated_) return;
  activated_ = true;
  if (verify::CheckClientFolder()) {
    view_.StartTimer1();
    return;
  }
  view_.Terminate();
}

void LauncherMainLogic::FormClose() { shell::App().AppClosing = true; }

void LauncherMainLogic::Timer1Timer() {
  view_.StopTimer1();
  try {
    update::StartupCleanup();  // the previous launcher left by a self-update
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  }
  rbutClick();
}

void LauncherMainLogic::rbutClick() {
  shell::App().StopRequested = false;
  SetControlsEnabled(false);
  RunOperation(ops_.update);
  SetControlsEnabled(true);
  view_.SetButtonVisible(Button::kStop, false);
}

void LauncherMainLogic::CheckButClick() { RunOperation(ops_.check); }

void LauncherMainLogic::HandButClick() { RunOperation(ops_.hand_install); }

void LauncherMainLogic::RefreshKlanButClick() {
  if (!shell::Confirm(kAskGuildIcons, shell::ConfirmButtons::kOkCancel)) return;
  // A stop asked of an earlier operation must not cancel this one before it starts.
  shell::App().StopRequested = false;
  SetControlsEnabled(false);
  RunOperation(ops_.refresh_guild_icons);
  SetControlsEnabled(true);
  shell::ShowVersionStatus();
}

void LauncherMainLogic::StopButClick() {
  // The button only asks for a stop; the operation ends itself at its next poll.
  if (shell::Confirm(kAskStop, shell::ConfirmButtons::kOkCancel)) {
    shell::App().StopRequested = true;
  }
}

void LauncherMainLogic::PlayBtnClick() {
  if (!ops_.play) return;
  RunOperation(ops_.play);
  view_.Terminate();
}

void LauncherMainLogic::RegBtnClick() { RunOperation(ops_.open_register); }

void LauncherMainLogic::ForumBtnClick() { RunOperation(ops_.open_forum); }

void LauncherMainLogic::MinimizeBtnClick() { view_.Minimize(); }

void LauncherMainLogic::CloseBtnClick() {
  shell::App().AppClosing = true;
  view_.Terminate();
}

void LauncherMainLogic::Click(Button button) {
  switch (button) {
    case Button::kPlay:
      return PlayBtnClick();
    case Button::kRefreshKlan:
      return RefreshKlanButClick();
    case Button::kReg:
      return RegBtnClick();
    case Button::kForum:
      return ForumBtnClick();
    case Button::kCheck:
      return CheckButClick();
    case Button::kR:
      return rbutClick();
    case Button::kStop:
      return StopButClick();
    case Button::kHand:
      return HandButClick();
    case Button::kMinimize:
      return MinimizeBtnClick();
    case Button::kClose:
      return CloseBtnClick();
  }
}

}  // namespace window

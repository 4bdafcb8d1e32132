// The main window's event handlers: buttons, timers, dragging, closing.
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "gui/gradient_progress_bar.h"
#include "gui/guarded.h"
#include "gui/launcher_main.h"
#include "gui/picture_button.h"
#include "gui/transparent_rich_edit.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "update/self_update.h"
#include "verify/startup.h"

namespace gui {

void TLauncherMain::RunOperation(const std::function<void()>& operation) {
  if (!operation) return;
  try {
    operation();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
    // The operation could not finish in order: say why in the log, and return to the idle
    // state, so that the user is not left with dead buttons.
    shell::LogMessage(e.what(), shell::kRed, shell::kPlain, true);
    SetControlsEnabled(true);
    StopBut_->hide();
  }
}

void TLauncherMain::FormActivate() {
  if (activated_) return;
  activated_ = true;
  if (verify::CheckClientFolder()) {
    Timer1_->start();
    return;
  }
  emit TerminateRequested();
}

void TLauncherMain::FormClose() { shell::App().AppClosing = true; }

void TLauncherMain::Timer1Timer() {
  Timer1_->stop();
  try {
    update::StartupCleanup();  // the previous launcher left by a self-update
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  }
  rbutClick();
}

void TLauncherMain::rbutClick() {
  shell::App().StopRequested = false;
  SetControlsEnabled(false);
  RunOperation(ops_.update);
  SetControlsEnabled(true);
  StopBut_->hide();
}

void TLauncherMain::CheckButClick() { RunOperation(ops_.check); }

void TLauncherMain::HandButClick() { RunOperation(ops_.hand_install); }

void TLauncherMain::RefreshKlanButClick() {
  if (!shell::Confirm(kAskGuildIcons, shell::ConfirmButtons::kOkCancel)) return;
  // A stop asked of an earlier operation must not cancel this one before it starts.
  shell::App().StopRequested = false;
  SetControlsEnabled(false);
  RunOperation(ops_.refresh_guild_icons);
  SetControlsEnabled(true);
  shell::ShowVersionStatus();
}

void TLauncherMain::StopButClick() {
  // The button only asks for a stop; the operation ends itself at its next poll.
  if (shell::Confirm(kAskStop, shell::ConfirmButtons::kOkCancel)) {
    shell::App().StopRequested = true;
  }
}

void TLauncherMain::PlayBtnClick() {
  if (!ops_.play) return;
  RunOperation(ops_.play);
  emit TerminateRequested();
}

void TLauncherMain::RegBtnClick() { RunOperation(ops_.open_register); }

void TLauncherMain::ForumBtnClick() { RunOperation(ops_.open_forum); }

void TLauncherMain::MinimizeBtnClick() { window()->showMinimized(); }

void TLauncherMain::CloseBtnClick() {
  shell::App().AppClosing = true;
  emit TerminateRequested();
}

void TLauncherMain::LogChange() {
  QScrollBar* bar = Log_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

bool TLauncherMain::eventFilter(QObject* watched, QEvent* event) {
  // The progress bar, the status line and the status area drag the window.
  if (watched == Progr_ || watched == VerLab_ || watched == OnlineStat_) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      Guarded([&] { FormMouseDown(mouse->globalPosition().toPoint()); });
      if (mouse->button() == Qt::LeftButton) StartSystemMove(window());
      return true;
    }
    if (event->type() == QEvent::MouseMove) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      Guarded([&] { t(mouse->globalPosition().toPoint(), mouse->buttons()); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TLauncherMain::FormMouseDown(const QPoint& global) { drag_->point = global; }

void TLauncherMain::t(const QPoint& global, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  // The main window and the backdrop are one top-level window: moving it moves both.
  DragStep(*drag_, global, window());
}

}  // namespace gui

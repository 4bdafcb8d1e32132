// The main window's event handlers: buttons, timers, dragging, closing.
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "art/picture_button.h"
#include "gui/gradient_progress_bar.h"
#include "gui/launcher_main.h"
#include "gui/transparent_rich_edit.h"
#include "window/guarded.h"

namespace gui {

using window::Guarded;

// These one-line handlers keep no state of their own. What a click, a timer tick or a close does
// is decided in logic_, so a change of behaviour belongs there and not here.
void TLauncherMain::FormActivate() { logic_.FormActivate(); }

void TLauncherMain::FormClose() { logic_.FormClose(); }

void TLauncherMain::Timer1Timer() { logic_.Timer1Timer(); }

void TLauncherMain::rbutClick() { logic_.rbutClick(); }

void TLauncherMain::CheckButClick() { logic_.CheckButClick(); }

void TLauncherMain::HandButClick() { logic_.HandButClick(); }

void TLauncherMain::RefreshKlanButClick() { logic_.RefreshKlanButClick(); }

void TLauncherMain::StopButClick() { logic_.StopButClick(); }

void TLauncherMain::PlayBtnClick() { logic_.PlayBtnClick(); }

void TLauncherMain::RegBtnClick() { logic_.RegBtnClick(); }

void TLauncherMain::ForumBtnClick() { logic_.ForumBtnClick(); }

void TLauncherMain::MinimizeBtnClick() { logic_.MinimizeBtnClick(); }

void TLauncherMain::CloseBtnClick() { logic_.CloseBtnClick(); }

// Keeps the newest text in view by moving the scroll bar to its current maximum, which grows with
// the text.
void TLauncherMain::LogChange() {
  QScrollBar* bar = Log_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// Returning true ends the event here, so the watched widget never handles that press or move
// itself. Events of other types, or from other widgets, take the base class's path.
bool TLauncherMain::eventFilter(QObject* watched, QEvent* event) {
  // The progress bar, the status line and the status area drag the window.
  if (watched == Progr_ || watched == VerLab_ || watched == OnlineStat_) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The press point is stored before the system move is requested, so that later MouseMove
      // events have an origin to measure from. A press of any button stores it, but only the left
      // one starts a move.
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

// Takes the buttons held during the move, because a move event names no single button as its
// cause.
void TLauncherMain::t(const QPoint& global, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  // The main window and the backdrop are one top-level window: moving it moves both.
  DragStep(*drag_, global, window());
}

}  // namespace gui

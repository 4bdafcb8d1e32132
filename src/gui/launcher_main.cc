/*
 * Builds the launcher's main window from pictures, a log panel, a progress bar and picture
 * buttons, and connects it to the behaviour object `logic_`. Events go one way: button clicks and
 * timer ticks are passed to `logic_`, which answers through the view methods such as
 * SetButtonEnabled and StartTimer1. Construction order matters: controls first, then the ui port
 * over them, then FormCreate, which installs the port and runs the start-up logic. Presses and
 * moves on three passive controls are filtered here to drag the window, using a drag point shared
 * with the backdrop.
 */
#include "gui/launcher_main.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>

#include "art/art.h"
#include "art/fonts.h"
#include "art/picture_button.h"
#include "gui/error_form.h"
#include "gui/gradient_progress_bar.h"
#include "gui/qt_strings.h"
#include "gui/qt_ui.h"
#include "gui/transparent_rich_edit.h"
#include "shell/messages.h"
#include "update/protect_key.h"
#include "window/guarded.h"

namespace gui {

using window::Guarded;
namespace {

// The window's background colour, which is also its see-through colour: it is never painted.
const QColor kTransparentColour(72, 71, 70);
// Key colours handed to the picture buttons; the layout's `yellow_key` flag picks between the two.
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);

// The parent owns the returned label and deletes it, so callers keep a plain pointer.
QLabel* Picture(const char* name, const QRect& bounds, const QImage& image, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(bounds);
  label->setPixmap(QPixmap::fromImage(image));
  // Pictures take no part in the mouse: a press on them reaches what lies beneath.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// Every button starts with the hand cursor; CreateControls puts the arrow back where the layout
// asks for it.
PictureButton* Button(const char* name, const QRect& bounds, ButtonFaces faces, QColor key,
                      QWidget* parent) {
  auto* button = new PictureButton(name, std::move(faces), key, parent);
  button->setGeometry(bounds);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// `logic_` receives `*this` before any control exists, so it can use the view methods only once
// CreateControls has run; until then the button and timer pointers are null. FormCreate runs under
// Guarded, so an exception there does not abort the construction.
TLauncherMain::TLauncherMain(LauncherOperations operations, std::string launcher_dir,
                             DragOrigin* drag, QWidget* parent)
    : QWidget(parent), logic_(std::move(operations), std::move(launcher_dir), *this), drag_(drag) {
  setObjectName("LauncherMain");
  setWindowTitle(Utf8(kMainCaption));
  setFixedSize(kWindowWidth, kWindowHeight);
  setFont(TahomaFont(11));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kTransparentColour);
  setPalette(pal);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  CreateControls();
  ui_ = std::make_unique<QtUi>(this);
  Guarded([this] { FormCreate(); });
}

// The global ui port is cleared only if it is still this window's own, so a port installed later
// by another window stays. This has to happen here, because `ui_` is destroyed right after this
// body and the shell would keep a dangling pointer.
TLauncherMain::~TLauncherMain() {
  if (shell::HasUi() && &shell::CurrentUi() == ui_.get()) shell::SetUi(nullptr);
}

// Siblings created later are stacked above earlier ones and come later in the default Tab order,
// so moving a block here changes both.
void TLauncherMain::CreateControls() {
  TxtBackIm_ = Picture("TxtBackIm", Rect(window::kTxtBackIm), LogBackingPicture(), this);

  Log_ = new TTransparentRichEdit(this);
  Log_->setObjectName("Log");
  Log_->setGeometry(Rect(window::kLog));
  Log_->setFont(ArialFont(12));
  connect(Log_, &TTransparentRichEdit::LogChange, this,
          [this] { Guarded([this] { LogChange(); }); });
  // The text is laid out after the change; keep the last line in view when its range grows.
  connect(Log_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { Guarded([this] { LogChange(); }); });

  // Position 0 of maximum 1 is an empty bar with a maximum that is not zero.
  Progr_ = new GradientProgressBar(this);
  Progr_->setGeometry(Rect(window::kProgr));
  Progr_->SetProgress(0, 1);
  Progr_->installEventFilter(this);

  // Created after the bar, so it is drawn over it. Presses on it still reach the bar and its event
  // filter, because Picture makes labels transparent to the mouse.
  Image1_ = Picture("Image1", Rect(window::kImage1), ProgressOverlayPicture(), this);

  VerLab_ = new QLabel(Utf8(kStatusInitial), this);
  VerLab_->setObjectName("VerLab");
  VerLab_->setGeometry(Rect(window::kVerLab));
  VerLab_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  VerLab_->setFont(ArialFont(9, true));
  QPalette black = VerLab_->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  VerLab_->setPalette(black);
  // Kept as a dynamic property instead of a tooltip, so Qt does not display it; VerLabHint reads
  // it back.
  VerLab_->setProperty("hint", Utf8(shell::kVersionTemplate));
  VerLab_->installEventFilter(this);

  OnlineStat_ = new QWidget(this);
  OnlineStat_->setObjectName("OnlineStat");
  OnlineStat_->setGeometry(Rect(window::kOnlineStat));
  OnlineStat_->installEventFilter(this);

  // The buttons, from the shared table of names and bounds.
  auto make = [this](window::Button id) {
    const window::ButtonLayout& layout = window::LayoutOf(id);
    const window::Bounds& b = layout.bounds;
    PictureButton* button = Button(layout.name, Rect(b), MainButtonFaces(id),
                                   layout.yellow_key ? kYellow : kOlive, this);
    if (!layout.hand_cursor) button->setCursor(Qt::ArrowCursor);
    return button;
  };
  PlayBtn_ = make(window::Button::kPlay);
  RefreshKlanBut_ = make(window::Button::kRefreshKlan);
  RefreshKlanBut_->SetHint(Utf8(kGuildIconsHint), true);
  RegBtn_ = make(window::Button::kReg);
  ForumBtn_ = make(window::Button::kForum);
  CheckBut_ = make(window::Button::kCheck);
  // The update run takes this hidden hint as the pass phrase of the service's protection key.
  CheckBut_->SetHint(QString::fromUtf8(update::kDefaultProtectPassword.data(),
                                       static_cast<int>(update::kDefaultProtectPassword.size())),
                     false);
  RBut_ = make(window::Button::kR);
  RBut_->SetHint(Utf8(kUpdateHint), false);
  StopBut_ = make(window::Button::kStop);
  // Stop and Hand start hidden and appear only through SetButtonVisible.
  StopBut_->hide();
  HandBut_ = make(window::Button::kHand);
  HandBut_->SetHint(Utf8(kHandInstallHint), true);
  HandBut_->hide();
  MinimizeBtn_ = make(window::Button::kMinimize);
  CloseBtn_ = make(window::Button::kClose);

  // Each button's click is the window behaviour's handler of that button.
  for (window::Button id :
       {window::Button::kPlay, window::Button::kRefreshKlan, window::Button::kReg,
        window::Button::kForum, window::Button::kCheck, window::Button::kR, window::Button::kStop,
        window::Button::kHand, window::Button::kMinimize, window::Button::kClose}) {
    connect(ButtonOf(id), &PictureButton::clicked, this,
            [this, id] { Guarded([this, id] { logic_.Click(id); }); });
  }

  // Only prepared here: StartTimer1 starts it. It is not single-shot, so it fires again after each
  // interval until StopTimer1.
  Timer1_ = new QTimer(this);
  Timer1_->setObjectName("Timer1");
  Timer1_->setInterval(kAutoUpdateDelayMs);
  connect(Timer1_, &QTimer::timeout, this, [this] { Guarded([this] { logic_.Timer1Timer(); }); });
}

void TLauncherMain::FormCreate() {
  // The log panel and the status line must be in place before the start-up state reports.
  shell::SetUi(ui_.get());
  logic_.FormCreate();
}

// Needs `ui_`, so it can be called only after the constructor has finished.
void TLauncherMain::AttachErrorForm(TErrorForm* form) { ui_->SetErrorForm(form); }

QString TLauncherMain::VerLabHint() const { return VerLab_->property("hint").toString(); }

// A new button needs a case here: the callers use the result without a null check.
PictureButton* TLauncherMain::ButtonOf(window::Button button) const {
  switch (button) {
    case window::Button::kPlay:
      return PlayBtn_;
    case window::Button::kRefreshKlan:
      return RefreshKlanBut_;
    case window::Button::kReg:
      return RegBtn_;
    case window::Button::kForum:
      return ForumBtn_;
    case window::Button::kCheck:
      return CheckBut_;
    case window::Button::kR:
      return RBut_;
    case window::Button::kStop:
      return StopBut_;
    case window::Button::kHand:
      return HandBut_;
    case window::Button::kMinimize:
      return MinimizeBtn_;
    case window::Button::kClose:
      return CloseBtn_;
  }
  return nullptr;
}

void TLauncherMain::SetButtonEnabled(window::Button button, bool enabled) {
  ButtonOf(button)->setEnabled(enabled);
}

void TLauncherMain::SetButtonVisible(window::Button button, bool visible) {
  ButtonOf(button)->setVisible(visible);
}

void TLauncherMain::StartTimer1() { Timer1_->start(); }

void TLauncherMain::StopTimer1() { Timer1_->stop(); }

// The widget itself is a child, so the top-level window is the one to minimise.
void TLauncherMain::Minimize() { window()->showMinimized(); }

// Nothing ends here; whoever is connected to the signal acts on it.
void TLauncherMain::Terminate() { emit TerminateRequested(); }

// Runs on a text change and again when the scroll range changes. If the maximum grows from 100 to
// 130 during layout, the value would stay at 100 without the second call.
void TLauncherMain::LogChange() {
  QScrollBar* bar = Log_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// Returning true consumes the event, so the control never sees it. A press with any button records
// the drag point, but only the left one starts the system move.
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

// Global coordinates stay valid while the window moves under the pointer; local ones would shift
// with it.
void TLauncherMain::FormMouseDown(const QPoint& global) { drag_->point = global; }

// Tests the buttons held during the move, since a move event names no single button of its own.
void TLauncherMain::t(const QPoint& global, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  // The main window and the backdrop are one top-level window: moving it moves both.
  DragStep(*drag_, global, window());
}

}  // namespace gui

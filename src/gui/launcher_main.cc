#include "gui/launcher_main.h"

#include <QLabel>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>

#include "gui/art.h"
#include "gui/error_form.h"
#include "gui/fonts.h"
#include "gui/gradient_progress_bar.h"
#include "gui/guarded.h"
#include "gui/picture_button.h"
#include "gui/qt_strings.h"
#include "gui/qt_ui.h"
#include "gui/transparent_rich_edit.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "update/protect_key.h"
#include "verify/startup.h"

namespace gui {
namespace {

// The window's background colour, which is also its see-through colour: it is never painted.
const QColor kTransparentColour(72, 71, 70);
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);

QLabel* Picture(const char* name, const QRect& bounds, const QImage& image, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(bounds);
  label->setPixmap(QPixmap::fromImage(image));
  // Pictures take no part in the mouse: a press on them reaches what lies beneath.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

PictureButton* Button(const char* name, const QRect& bounds, ButtonFaces faces, QColor key,
                      QWidget* parent) {
  auto* button = new PictureButton(name, std::move(faces), key, parent);
  button->setGeometry(bounds);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

ButtonFaces WithoutDisabled(ButtonFaces faces) {
  faces.disabled = QImage();
  return faces;
}

}  // namespace

TLauncherMain::TLauncherMain(LauncherOperations operations, std::string launcher_dir,
                             DragOrigin* drag, QWidget* parent)
    : QWidget(parent),
      ops_(std::move(operations)),
      launcher_dir_(std::move(launcher_dir)),
      drag_(drag) {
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

TLauncherMain::~TLauncherMain() {
  if (shell::HasUi() && &shell::CurrentUi() == ui_.get()) shell::SetUi(nullptr);
}

void TLauncherMain::CreateControls() {
  TxtBackIm_ = Picture("TxtBackIm", QRect(775, 434, 452, 304), LogBackingPicture(), this);

  Log_ = new TTransparentRichEdit(this);
  Log_->setObjectName("Log");
  Log_->setGeometry(775, 441, 459, 286);
  Log_->setFont(ArialFont(12));
  connect(Log_, &TTransparentRichEdit::LogChange, this,
          [this] { Guarded([this] { LogChange(); }); });
  // The text is laid out after the change; keep the last line in view when its range grows.
  connect(Log_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { Guarded([this] { LogChange(); }); });

  Progr_ = new GradientProgressBar(this);
  Progr_->setGeometry(855, 747, 292, 8);
  Progr_->SetProgress(0, 1);
  Progr_->installEventFilter(this);

  Image1_ = Picture("Image1", QRect(855, 747, 292, 8), ProgressOverlayPicture(), this);

  VerLab_ = new QLabel(Utf8(kStatusInitial), this);
  VerLab_->setObjectName("VerLab");
  VerLab_->setGeometry(853, 745, 296, 20);
  VerLab_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  VerLab_->setFont(ArialFont(9, true));
  QPalette black = VerLab_->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  VerLab_->setPalette(black);
  VerLab_->setProperty("hint", Utf8(shell::kVersionTemplate));
  VerLab_->installEventFilter(this);

  OnlineStat_ = new QWidget(this);
  OnlineStat_->setObjectName("OnlineStat");
  OnlineStat_->setGeometry(272, 83, 94, 34);
  OnlineStat_->installEventFilter(this);

  PlayBtn_ = Button("PlayBtn", QRect(581, 427, 173, 166), PlayButtonFaces("Играть"), kOlive, this);
  RefreshKlanBut_ =
      Button("RefreshKlanBut", QRect(220, 401, 128, 155), ClanButtonFaces(), kOlive, this);
  RefreshKlanBut_->SetHint(Utf8(kGuildIconsHint), true);
  const QSize plate(109, 32);
  RegBtn_ = Button("RegBtn", QRect(QPoint(228, 568), plate),
                   WithoutDisabled(PlateButtonFaces("Регистрация", plate, PlateKind::kNormal)),
                   kOlive, this);
  ForumBtn_ =
      Button("ForumBtn", QRect(QPoint(228, 608), plate),
             WithoutDisabled(PlateButtonFaces("Форум", plate, PlateKind::kNormal)), kOlive, this);
  CheckBut_ = Button("CheckBut", QRect(QPoint(229, 650), plate),
                     PlateButtonFaces("Проверка", plate, PlateKind::kNormal), kOlive, this);
  // The update run takes this hidden hint as the pass phrase of the service's protection key.
  CheckBut_->SetHint(QString::fromUtf8(update::kDefaultProtectPassword.data(),
                                       static_cast<int>(update::kDefaultProtectPassword.size())),
                     false);
  RBut_ = Button("RBut", QRect(QPoint(229, 692), plate),
                 PlateButtonFaces("Обновить", plate, PlateKind::kNormal), kOlive, this);
  RBut_->SetHint(Utf8(kUpdateHint), false);
  StopBut_ = Button("StopBut", QRect(QPoint(229, 734), plate),
                    PlateButtonFaces("Стоп", plate, PlateKind::kStop), kOlive, this);
  StopBut_->hide();
  HandBut_ = Button("HandBut", QRect(1088, 182, 16, 16), HandButtonFaces(), kYellow, this);
  HandBut_->setCursor(Qt::ArrowCursor);
  HandBut_->SetHint(Utf8(kHandInstallHint), true);
  HandBut_->hide();
  MinimizeBtn_ =
      Button("MinimizeBtn", QRect(1108, 176, 41, 29),
             WithoutDisabled(CaptionButtonFaces(CaptionButton::kMinimize)), kOlive, this);
  CloseBtn_ = Button("CloseBtn", QRect(1149, 176, 41, 29),
                     CaptionButtonFaces(CaptionButton::kClose), kOlive, this);

  auto on_click = [this](PictureButton* button, void (TLauncherMain::*handler)()) {
    connect(button, &PictureButton::clicked, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  on_click(PlayBtn_, &TLauncherMain::PlayBtnClick);
  on_click(RefreshKlanBut_, &TLauncherMain::RefreshKlanButClick);
  on_click(RegBtn_, &TLauncherMain::RegBtnClick);
  on_click(ForumBtn_, &TLauncherMain::ForumBtnClick);
  on_click(CheckBut_, &TLauncherMain::CheckButClick);
  on_click(RBut_, &TLauncherMain::rbutClick);
  on_click(StopBut_, &TLauncherMain::StopButClick);
  on_click(HandBut_, &TLauncherMain::HandButClick);
  on_click(MinimizeBtn_, &TLauncherMain::MinimizeBtnClick);
  on_click(CloseBtn_, &TLauncherMain::CloseBtnClick);

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName("Timer1");
  Timer1_->setInterval(kAutoUpdateDelayMs);
  connect(Timer1_, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
}

void TLauncherMain::FormCreate() {
  // The log panel and the status line must be in place before the start-up state reports.
  shell::SetUi(ui_.get());
  if (!verify::StartLauncher(launcher_dir_)) {
    // The message has been shown; without a server there is nothing to do.
    emit TerminateRequested();
    return;
  }
  HandBut_->setVisible(shell::App().HandInstall);
  created_ = true;
}

void TLauncherMain::AttachErrorForm(TErrorForm* form) { ui_->SetErrorForm(form); }

QString TLauncherMain::VerLabHint() const { return VerLab_->property("hint").toString(); }

void TLauncherMain::SetControlsEnabled(bool enabled) {
  for (PictureButton* button : {PlayBtn_, CloseBtn_, RBut_, RefreshKlanBut_, CheckBut_, HandBut_}) {
    button->setEnabled(enabled);
  }
}

}  // namespace gui

#include "gui/back_form.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "art/art.h"
#include "art/fonts.h"
#include "gui/launcher_main.h"
#include "gui/qt_strings.h"
#include "window/guarded.h"

namespace gui {

using window::Guarded;

TBackForm::TBackForm(DragOrigin* drag) : QWidget(nullptr), drag_(drag) {
  setObjectName("BackForm");
  Guarded([this] { FormCreate(); });
}

void TBackForm::FormCreate() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(Utf8(kBackCaption));
  setFont(TahomaFont(11));
  setFixedSize(kWindowWidth, kWindowHeight);
  Img_ = BackdropPicture();
  // Fully transparent pixels are not part of the window.
  QImage shape = Img_.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < shape.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
    // Even alpha 1 is raised to full opacity, because createAlphaMask applies a threshold and
    // would otherwise drop faint edge pixels from the region.
    for (int x = 0; x < shape.width(); ++x) line[x] = qAlpha(line[x]) > 0 ? 0xff000000 : 0;
  }
  picture_region_ = QRegion(QBitmap::fromImage(shape.createAlphaMask()));
  UpdateInputRegion();
}

void TBackForm::SetMainWindow(TLauncherMain* main) {
  main_ = main;
  UpdateInputRegion();
}

QRegion TBackForm::InputRegion() const {
  QRegion region = picture_region_;
  if (main_ != nullptr) {
    for (QWidget* child : main_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Child geometry is relative to the main window, so it is shifted by that window's position
      // into backdrop coordinates. The region is a snapshot: it has to be rebuilt after the main
      // window or its controls move.
      region += child->geometry().translated(main_->pos());
    }
  }
  return region;
}

void TBackForm::UpdateInputRegion() { setMask(InputRegion()); }

void TBackForm::CentreOnScreen() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  // The area's own origin is added because a screen or its usable part need not start at (0, 0).
  // An 800 by 600 window in a 1920 by 1040 area at the origin lands at (560, 220).
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TBackForm::ActivateFromSecondCopy(bool flash, bool restore) {
  if (flash) QApplication::alert(this);
  if (restore) {
    // Only the minimised bit is cleared, so other window states survive the restore.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  }
}

void TBackForm::FormActivate() {
  if (activated_ || main_ == nullptr) return;
  activated_ = true;
  main_->move(0, 0);
  main_->show();
  main_->raise();
  UpdateInputRegion();
  main_->Logic().FormActivate();
}

void TBackForm::ImgMouseDown(const QPoint& global) {
  drag_->point = global;
  if (main_ != nullptr) main_->setFocus(Qt::MouseFocusReason);
  activateWindow();
}

void TBackForm::ImgMouseMove(const QPoint& global, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  // The main window is a child at (0, 0): it moves with the backdrop.
  DragStep(*drag_, global, this);
}

void TBackForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the pixels, alpha included, instead of blending the picture over what the
  // surface already holds.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), Img_);
}

void TBackForm::mousePressEvent(QMouseEvent* event) {
  Guarded([&] { ImgMouseDown(event->globalPosition().toPoint()); });
  // The origin is stored above before the system may take over the drag, so the manual steps have
  // a current starting point when it does not.
  if (event->button() == Qt::LeftButton) StartSystemMove(this);
  event->accept();
}

void TBackForm::mouseMoveEvent(QMouseEvent* event) {
  Guarded([&] { ImgMouseMove(event->globalPosition().toPoint(), event->buttons()); });
  event->accept();
}

void TBackForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first activation follows the first showing; the window need not win the focus for the
  // launcher to start working.
  if (!activated_) QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
}

void TBackForm::closeEvent(QCloseEvent* event) {
  Guarded([this] { emit Closing(); });
  event->accept();
}

}  // namespace gui

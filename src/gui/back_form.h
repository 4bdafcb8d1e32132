#pragma once

#include <QImage>
#include <QWidget>

#include "gui/drag_origin.h"
#include "window/layout.h"

namespace gui {

class TLauncherMain;

using window::kBackCaption;

// The backdrop: the launcher's top-level window, frameless, drawing a picture with per-pixel alpha
// (`Img`). The main window lies over it as its child at (0, 0), so that both always share the
// position, are dragged together and are minimised and restored together; presses on fully
// transparent pixels of the picture do not reach the launcher (the window's input shape is the
// picture's visible part plus the main window's controls). Closing it ends the program.
class TBackForm : public QWidget {
  Q_OBJECT

 public:
  explicit TBackForm(DragOrigin* drag);

  // The main window, created after the backdrop; placed and shown at the first activation.
  void SetMainWindow(TLauncherMain* main);

  const QImage& Img() const { return Img_; }

  // Centres the window on the screen that holds it (before it is first shown).
  void CentreOnScreen();

  // A second copy asked for the window: flash it, and restore and raise it.
  void ActivateFromSecondCopy(bool flash, bool restore);

  // Event handlers.
  void FormActivate();  // first activation: the main window at (0, 0), shown, then its own
  void ImgMouseDown(const QPoint& global);
  void ImgMouseMove(const QPoint& global, Qt::MouseButtons buttons);

  // The part of the window that takes the mouse.
  QRegion InputRegion() const;

 signals:
  void Closing();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void UpdateInputRegion();

  DragOrigin* drag_;
  TLauncherMain* main_ = nullptr;
  QImage Img_;
  QRegion picture_region_;
  bool activated_ = false;
};

}  // namespace gui

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

namespace gui {

// The faces of a picture button, one picture per state. A missing face falls back to `up`.
struct ButtonFaces {
  QImage up;
  QImage hot;       // mouse over
  QImage disabled;  // may be null: the button is never disabled
  QImage focused;   // up and focused
  QImage down;      // pressed (only some buttons have one)
};

// Every pixel of exactly `key` becomes fully transparent (the faces' transparent colour).
QImage ApplyColourKey(const QImage& image, QColor key);

// A button drawn from pictures, without caption text of its own and without a focus rectangle:
// focus shows as its focused face. Tab and Shift+Tab reach it; Space, Enter and Return press it.
// Its hint is shown as a tool tip only when `show_hint` is set; a hidden hint is still readable
// (the update run takes the check button's hint as a pass phrase).
class PictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  // `key` is the faces' transparent colour (olive for most buttons).
  PictureButton(const QString& name, ButtonFaces faces, QColor key, QWidget* parent);

  void SetHint(const QString& hint, bool show_hint);
  const QString& Hint() const { return hint_; }

  // The face the button shows now (tests and the screenshot look at it).
  const QImage& CurrentFace() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  // Enter and Return press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ButtonFaces faces_;
  QString hint_;
  bool hot_ = false;
};

}  // namespace gui

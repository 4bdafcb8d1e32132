#include "art/picture_button.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

namespace gui {

QImage ApplyColourKey(const QImage& image, QColor key) {
  if (image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key_rgb = key.rgb() & 0x00ffffff;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if ((line[x] & 0x00ffffff) == key_rgb && qAlpha(line[x]) == 255) line[x] = 0;
    }
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

PictureButton::PictureButton(const QString& name, ButtonFaces faces, QColor key, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(name);
  faces_.up = ApplyColourKey(faces.up, key);
  faces_.hot = ApplyColourKey(faces.hot, key);
  faces_.disabled = ApplyColourKey(faces.disabled, key);
  faces_.focused = ApplyColourKey(faces.focused, key);
  faces_.down = ApplyColourKey(faces.down, key);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
}

void PictureButton::SetHint(const QString& hint, bool show_hint) {
  hint_ = hint;
  setToolTip(show_hint ? hint : QString());
}

const QImage& PictureButton::CurrentFace() const {
  auto or_up = [this](const QImage& face) -> const QImage& {
    return face.isNull() ? faces_.up : face;
  };
  if (!isEnabled()) return or_up(faces_.disabled);
  if (isDown() && !faces_.down.isNull()) return faces_.down;
  if (hot_ || isDown()) return or_up(faces_.hot);
  if (hasFocus()) return or_up(faces_.focused);
  return faces_.up;
}

QSize PictureButton::sizeHint() const { return faces_.up.size(); }

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), CurrentFace());
}

bool PictureButton::hitButton(const QPoint& pos) const {
  // Only the drawn part of the face is the button; its transparent corners are not.
  if (!rect().contains(pos)) return false;
  const QImage& face = faces_.up;
  if (face.isNull() || !face.rect().contains(pos)) return true;
  return qAlpha(face.pixel(pos)) > 0;
}

void PictureButton::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat() &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PictureButton::focusInEvent(QFocusEvent* event) {
  update();  // the focused face
  QAbstractButton::focusInEvent(event);
}

void PictureButton::focusOutEvent(QFocusEvent* event) {
  update();
  QAbstractButton::focusOutEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace gui

// The log panel's backing picture and the progress bar's overlay.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "art/art.h"
#include "art/art_painting.h"

namespace gui {

using namespace art;

QImage LogBackingPicture() {
  QImage image = NewPicture(452, 304);
  QPainter p(&image);
  Prepare(p);
  const QRectF r(1.5, 1.5, 449, 301);
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0, QColor(20, 14, 9, 236));
  body.setColorAt(0.5, QColor(14, 10, 7, 240));
  body.setColorAt(1, QColor(24, 16, 10, 236));
  QPainterPath shape;
  shape.addRoundedRect(r, 10, 10);
  p.fillPath(shape, body);
  // A warm light from the top, as if the panel were lit from the scene above.
  QRadialGradient light(QPointF(r.center().x(), r.top()), 300);
  light.setColorAt(0, QColor(255, 170, 60, 26));
  light.setColorAt(1, QColor(255, 170, 60, 0));
  p.fillPath(shape, light);
  p.setPen(QPen(QBrush(GoldGradient(r, 90)), 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.setPen(QPen(QColor(200, 150, 60, 70), 1));
  p.drawRoundedRect(r.adjusted(5, 5, -5, -5), 6, 6);
  // Small diamonds in the corners of the inner frame.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 176, 70, 200));
  for (QPointF c : {r.topLeft() + QPointF(6, 6), r.topRight() + QPointF(-6, 6),
                    r.bottomLeft() + QPointF(6, -6), r.bottomRight() + QPointF(-6, -6)}) {
    QPainterPath d;
    d.moveTo(c + QPointF(0, -4));
    d.lineTo(c + QPointF(4, 0));
    d.lineTo(c + QPointF(0, 4));
    d.lineTo(c + QPointF(-4, 0));
    d.closeSubpath();
    p.drawPath(d);
  }
  return image;
}

QImage AppIconPicture() {
  QImage image = NewPicture(64, 64);
  QPainter p(&image);
  Prepare(p);
  const QRectF plate(3, 3, 58, 58);
  QRadialGradient body(QPointF(32, 26), 34);
  body.setColorAt(0, QColor(90, 50, 24));
  body.setColorAt(1, QColor(26, 16, 9));
  p.setPen(QPen(QBrush(GoldGradient(plate)), 3));
  p.setBrush(body);
  p.drawEllipse(plate);
  const QPointF c(32, 34);
  QPainterPath flame;
  flame.moveTo(c + QPointF(0, -22));
  flame.cubicTo(c + QPointF(15, -6), c + QPointF(15, 10), c + QPointF(0, 16));
  flame.cubicTo(c + QPointF(-15, 10), c + QPointF(-15, -6), c + QPointF(0, -22));
  QRadialGradient fire(c + QPointF(0, 5), 22);
  fire.setColorAt(0, QColor(255, 244, 200));
  fire.setColorAt(0.45, QColor(255, 186, 64));
  fire.setColorAt(1, QColor(204, 90, 18));
  p.setPen(Qt::NoPen);
  p.fillPath(flame, fire);
  return image;
}

QImage ProgressOverlayPicture() {
  QImage image = NewPicture(292, 8);
  QPainter p(&image);
  Prepare(p);
  // A light glass over the bar, so that the status line's black text stays readable on the
  // empty dark bar as on the filled amber one.
  QLinearGradient glass(0, 0, 0, 8);
  glass.setColorAt(0, QColor(255, 246, 220, 150));
  glass.setColorAt(0.45, QColor(255, 228, 170, 95));
  glass.setColorAt(0.55, QColor(255, 210, 140, 70));
  glass.setColorAt(1, QColor(255, 200, 120, 110));
  p.fillRect(QRect(0, 0, 292, 8), glass);
  p.setPen(QPen(QColor(60, 36, 8, 170), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, 291, 7));
  return image;
}

}  // namespace gui

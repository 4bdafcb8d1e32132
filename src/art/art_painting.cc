#include "art/art_painting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace gui::art {

QImage NewPicture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QLinearGradient GoldGradient(const QRectF& rect, int brightness) {
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  g.setColorAt(0.0, kGoldLight.lighter(brightness));
  g.setColorAt(0.45, QColor(240, 196, 92).lighter(brightness));
  g.setColorAt(0.55, kGold.lighter(brightness));
  g.setColorAt(1.0, kGoldDeep.lighter(brightness));
  return g;
}

void DrawEngravedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QBrush& fill, QColor outline, qreal outline_width, QColor glow) {
  QFontMetricsF metrics(font);
  QPainterPath path;
  qreal x = rect.center().x() - metrics.horizontalAdvance(text) / 2;
  qreal y = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
  path.addText(QPointF(x, y), font, text);
  painter.save();
  if (glow.isValid()) {
    for (int i = 4; i >= 1; --i) {
      QColor c = glow;
      c.setAlphaF(glow.alphaF() * 0.18);
      painter.setPen(QPen(c, outline_width + i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    }
  }
  if (outline_width > 0) {
    painter.setPen(QPen(outline, outline_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(path);
  painter.restore();
}

QImage Desaturated(const QImage& image, qreal darken) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      QRgb p = line[x];
      int grey = static_cast<int>(qGray(p) * darken);
      // Keep a trace of warmth so disabled faces still belong to the theme.
      int r = qBound(0, grey + 6, 255), g = qBound(0, grey + 2, 255), b = qBound(0, grey - 4, 255);
      line[x] = qRgba(r, g, b, qAlpha(p));
    }
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace gui::art

#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>

// Small drawing helpers shared by the pictures.
namespace gui::art {

// The theme's colours: dark warm browns and the progress bar's amber.
inline const QColor kGoldLight(255, 231, 163);
inline const QColor kGold(222, 171, 0);
inline const QColor kGoldDeep(166, 128, 0);
inline const QColor kBronze(138, 96, 34);
inline const QColor kInk(12, 8, 5);

// A transparent ARGB picture of the given size.
QImage NewPicture(int width, int height);
inline QImage NewPicture(QSize size) { return NewPicture(size.width(), size.height()); }

// A painter with antialiasing on.
void Prepare(QPainter& painter);

// A gold gradient from top to bottom of `rect`.
QLinearGradient GoldGradient(const QRectF& rect, int brightness = 100);

// Text centred in `rect` as a path: a dark outline, then the fill, with an optional glow.
void DrawEngravedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QBrush& fill, QColor outline, qreal outline_width,
                      QColor glow = QColor());

// Grey, darker copy of a picture (disabled faces).
QImage Desaturated(const QImage& image, qreal darken);

// A small deterministic random generator, so that the pictures are the same on every start.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  qreal Unit() { return static_cast<qreal>(Next() & 0xffff) / 65535.0; }
  qreal Range(qreal lo, qreal hi) { return lo + (hi - lo) * Unit(); }

 private:
  uint32_t state_;
};

}  // namespace gui::art

/*
 * Paints a bar whose filled width follows a position and a maximum; SetProgress stores them within
 * range and asks for a repaint, which reads them back through FilledWidth.
 */
#include "gui/gradient_progress_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace gui {
namespace {

const QColor kBarStart(166, 128, 0);
const QColor kBarEnd(222, 171, 0);
const QColor kBackStart(19, 13, 0);
const QColor kBackEnd(35, 13, 0);

}  // namespace

GradientProgressBar::GradientProgressBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Progr");
}

void GradientProgressBar::SetProgress(int32_t position, int32_t maximum) {
  // A negative maximum becomes 0, which also forces the position to 0 and leaves the bar empty.
  maximum_ = std::max<int32_t>(maximum, 0);
  position_ = std::clamp<int32_t>(position, 0, maximum_);
  update();
}

int GradientProgressBar::FilledWidth() const {
  if (maximum_ <= 0) return 0;
  // The product needs 64 bits: 300 pixels times 10,000,000 overflows 32. Division rounds down.
  return static_cast<int>(static_cast<int64_t>(width()) * position_ / maximum_);
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient back(0, 0, width(), 0);
  back.setColorAt(0, kBackStart);
  back.setColorAt(1, kBackEnd);
  painter.fillRect(rect(), back);
  int filled = FilledWidth();
  if (filled <= 0) return;
  // The gradient spans only the filled part, so its tip has the end colour.
  QLinearGradient bar(0, 0, filled, 0);
  bar.setColorAt(0, kBarStart);
  bar.setColorAt(1, kBarEnd);
  painter.fillRect(QRect(0, 0, filled, height()), bar);
}

}  // namespace gui

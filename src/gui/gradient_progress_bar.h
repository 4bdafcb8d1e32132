#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

namespace gui {

// The progress bar of the main window: a gradient bar over a gradient background, no border, no
// percentage text. Counts are 32-bit (the core scales larger transfers before they get here).
class GradientProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit GradientProgressBar(QWidget* parent);

  void SetProgress(int32_t position, int32_t maximum);
  int32_t Position() const { return position_; }
  int32_t Maximum() const { return maximum_; }

  // The part of the width that is filled, in pixels.
  int FilledWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t position_ = 0;
  int32_t maximum_ = 1;
};

}  // namespace gui

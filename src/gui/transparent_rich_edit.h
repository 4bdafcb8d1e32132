#pragma once

#include <QPixmap>
#include <QTextEdit>
#include <cstdint>
#include <string>

#include "shell/ui.h"

namespace gui {

// The log panel's control: a read-only rich-text area that leaves its own background unpainted,
// so that the picture beneath it shows through around the text, and optionally draws a picture
// of its own (`Background`) first.
class TTransparentRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TTransparentRichEdit(QWidget* parent);

  const QPixmap& Background() const { return FBackground; }
  void SetBackground(const QPixmap& picture);

  // Appends one fragment: a new line first when asked, then the text in its colour and style;
  // whatever is inserted next without attributes of its own is white and plain.
  void AppendFragment(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line);

 signals:
  // The text changed (the main window's LogChange keeps the last line in view).
  void LogChange();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap FBackground;
};

}  // namespace gui

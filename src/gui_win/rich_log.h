#pragma once

#include <windows.h>

#include <string>

#include "shell/ui.h"
#include "window/layout.h"

namespace gui_win {

// The log panel: a read-only rich-edit control without border or scroll bars, Arial 12 pixels,
// paragraphs centred. Its background is the main window's colour key, so the panel's picture
// on the backdrop shows through around the text.
class RichLog {
 public:
  RichLog(HWND parent, window::Bounds bounds);
  ~RichLog();
  RichLog(const RichLog&) = delete;
  RichLog& operator=(const RichLog&) = delete;

  HWND Hwnd() const { return hwnd_; }

  // Appends one fragment; `new_line` starts a new paragraph first. What follows without
  // attributes of its own is white and plain. The last line is scrolled into view.
  void AppendFragment(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line);

  // Keeps the last line in view (the change event's handler).
  void ScrollToEnd();

  // The text, paragraphs separated by "\r".
  std::wstring Text() const;
  // The colour of the character at `index` (tests).
  COLORREF ColourAt(int index) const;
  // The alignment of the paragraph holding `index` (PFA_*).
  int AlignmentAt(int index) const;

 private:
  int Length() const;
  int LineHeight();  // clears the text
  void FitWholeLines();
  void SetSelectionFormat(shell::Rgb colour, uint8_t style);

  HWND hwnd_ = nullptr;
};

}  // namespace gui_win

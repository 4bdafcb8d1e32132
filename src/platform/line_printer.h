#pragma once

// One printer per terminal stream, for the terminal front ends. On a smart terminal (see
// IsSmartTerminal) a progress line is kept at the bottom: elided to the terminal's width and
// rewritten in place, taken away while other text is printed and drawn again after it. Anywhere
// else (a file, a pipe, a dumb terminal) there is no progress line and text goes out unchanged.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

class LinePrinter {
 public:
  // Prints on a standard stream (out or err), smart as the stream is.
  explicit LinePrinter(StdStream stream);
  // Test seam: prints on `file`, smart or not as told, on a terminal `width` characters wide
  // (0: the width of the terminal on standard error, asked at each drawing).
  LinePrinter(FILE* file, bool smart, int width = 0);
  ~LinePrinter() = default;
  LinePrinter(const LinePrinter&) = delete;
  LinePrinter& operator=(const LinePrinter&) = delete;

  bool smart() const { return smart_; }
  // True when colour sequences may be written: a smart terminal, and NO_COLOR unset or empty.
  bool colour() const { return smart_ && !NoColourWanted(); }
  // Whether the NO_COLOR convention asks for no colours (the variable set and not empty).
  static bool NoColourWanted();

  // Shows `line` as the progress line (smart terminals only), elided in the middle to one
  // terminal line, so its start and its end stay readable.
  void SetProgress(const std::string& line);
  // Takes the progress line away until the next SetProgress or Print.
  void ClearProgress();
  // Takes the progress line away for as long as `text` is written, then draws it again.
  void Print(std::string_view text);
  // Takes the progress line away (for text another printer writes on the same terminal) and,
  // with Resume, draws it again.
  void Suspend();
  void Resume();

  // `text` shortened to at most `width` characters (UTF-8 code points), with "..." in its middle
  // when it had to be cut.
  static std::string ElideMiddle(std::string_view text, int width);

 private:
  void Draw();

  FILE* file_;
  bool smart_;
  int width_;
  std::string line_;    // the progress line to show, empty for none
  bool shown_ = false;  // the progress line is on the terminal now
};

}  // namespace platform

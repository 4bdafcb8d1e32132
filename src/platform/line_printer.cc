/*
 * Keeps one progress line at the bottom of a terminal while ordinary text is printed above it.
 * line_ holds the wanted text and shown_ tells whether it is on screen; Print erases it, writes,
 * and draws it again. On output that is not a smart terminal nothing is drawn.
 */
#include "platform/line_printer.h"

#include <cstdlib>
#include <vector>

#include "platform/terminal.h"

namespace platform {
namespace {

// Back to the line's start, and the line emptied.
constexpr const char* kClearLine = "\r\x1b[K";

// UTF-8 continuation bytes have the form 10xxxxxx: in C3 A9, only C3 starts a code point.
bool StartsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

LinePrinter::LinePrinter(StdStream stream)
    : LinePrinter(stream == StdStream::kOut ? stdout : stderr, IsSmartTerminal(stream)) {}

LinePrinter::LinePrinter(FILE* file, bool smart, int width)
    : file_(file), smart_(smart), width_(width) {}

bool LinePrinter::NoColourWanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

std::string LinePrinter::ElideMiddle(std::string_view text, int width) {
  // Byte offsets of the code points.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (StartsCodePoint(text[i])) starts.push_back(i);
  }
  const int count = static_cast<int>(starts.size());
  if (count <= width) return std::string(text);
  // There is room for dots only; zero or a negative width gives an empty string.
  if (width <= 3) return std::string(static_cast<size_t>(width > 0 ? width : 0), '.');
  const int keep = width - 3;
  // The head gets the odd character: width 10 keeps 7, split into 4 and 3.
  const int head = keep - keep / 2;
  const int tail = keep / 2;
  std::string out(text.substr(0, starts[static_cast<size_t>(head)]));
  out += "...";
  out += text.substr(starts[static_cast<size_t>(count - tail)]);
  return out;
}

void LinePrinter::SetProgress(const std::string& line) {
  line_ = line;
  Draw();
}

void LinePrinter::ClearProgress() {
  // Emptied first, so that a later Print does not bring the line back through Resume.
  line_.clear();
  Suspend();
}

void LinePrinter::Print(std::string_view text) {
  Suspend();
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
  Resume();
}

void LinePrinter::Suspend() {
  if (!shown_) return;
  std::fputs(kClearLine, file_);
  std::fflush(file_);
  shown_ = false;
}

void LinePrinter::Resume() {
  if (!line_.empty()) Draw();
}

void LinePrinter::Draw() {
  // shown_ stays false here, so Suspend writes no escape codes into plain output.
  if (!smart_) return;
  // One character short of the width: a full line would wrap on some terminals.
  const int width = (width_ > 0 ? width_ : TerminalWidth()) - 1;
  std::fputs((kClearLine + ElideMiddle(line_, width)).c_str(), file_);
  std::fflush(file_);
  shown_ = true;
}

}  // namespace platform

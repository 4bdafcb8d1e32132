/*
 * Shows the engine's log, status and progress on stderr through one object that is registered as
 * the shell ui while it lives. A log line is left without its newline until the next new_line
 * fragment, a message, a question or the destructor supplies it, and line_open_ remembers that.
 * While it is set, no progress line is drawn.
 */
#include "stderr_ui.h"

#include <cstdio>

#include "platform/dispatcher.h"

namespace pcktool {

StderrUi::StderrUi() : stderr_(platform::StdStream::kErr) {
  platform::SetMainThread();
  shell::SetUi(this);
}

StderrUi::~StderrUi() {
  ClearLine();
  if (line_open_) std::fputc('\n', stderr);
  shell::SetUi(nullptr);
}

void StderrUi::AppendLog(const std::string& text, shell::Rgb, uint8_t, bool new_line) {
  ClearLine();
  if (new_line && line_open_) std::fputc('\n', stderr);
  std::fputs(text.c_str(), stderr);
  line_open_ = !text.empty() || line_open_;
  if (new_line) line_open_ = true;
  DrawLine();
}

void StderrUi::SetStatusText(const std::string& text) {
  status_ = text;
  DrawLine();
}

void StderrUi::SetProgress(int32_t position, int32_t maximum) {
  position_ = position;
  maximum_ = maximum;
  DrawLine();
}

void StderrUi::DrawLine() {
  if (line_open_ || (status_.empty() && maximum_ <= 0)) return;
  // Multiplying in 64 bits keeps large positions from overflowing: 50 of 200 gives 25. A status
  // text without a maximum shows 100.
  const int percent = maximum_ > 0 ? static_cast<int>(100LL * position_ / maximum_) : 100;
  char head[16];
  std::snprintf(head, sizeof head, "[%3d%%] ", percent);
  stderr_.SetProgress(head + status_);
}

void StderrUi::ClearLine() { stderr_.Suspend(); }

bool StderrUi::Confirm(const std::string& text, shell::ConfirmButtons) {
  ClearLine();
  std::fprintf(stderr, "%s%s yes\n", line_open_ ? "\n" : "", text.c_str());
  line_open_ = false;
  return true;
}

void StderrUi::ShowMessage(const std::string& text) {
  ClearLine();
  std::fprintf(stderr, "%s%s\n", line_open_ ? "\n" : "", text.c_str());
  line_open_ = false;
}

void StderrUi::ShowWarning(const std::string& text, const std::string& caption) {
  ShowMessage(caption + ": " + text);
}

}  // namespace pcktool

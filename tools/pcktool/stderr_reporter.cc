#include "stderr_reporter.h"

#include <algorithm>
#include <cstdio>

namespace pcktool {

StderrReporter::StderrReporter() : stderr_(platform::StdStream::kErr) {}

StderrReporter::~StderrReporter() {
  ClearLine();
  if (line_open_) std::fputc('\n', stderr);
}

void StderrReporter::ErrorLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLine();
  if (line_open_) std::fputc('\n', stderr);
  std::fputs(text.c_str(), stderr);
  line_open_ = true;
  DrawLine();
}

void StderrReporter::Status(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = text;
  DrawLine();
}

void StderrReporter::Progress(int64_t position, int64_t maximum) {
  std::lock_guard<std::mutex> lock(mutex_);
  maximum_ = std::max<int64_t>(maximum, 0);
  position_ = std::clamp<int64_t>(position, 0, maximum_);
  DrawLine();
}

void StderrReporter::DrawLine() {
  if (line_open_ || (status_.empty() && maximum_ <= 0)) return;
  const int percent = maximum_ > 0 ? static_cast<int>(100 * position_ / maximum_) : 100;
  char head[16];
  std::snprintf(head, sizeof head, "[%3d%%] ", percent);
  stderr_.SetProgress(head + status_);
}

void StderrReporter::ClearLine() { stderr_.Suspend(); }

bool StderrReporter::SkipHungStep(const std::string& question) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLine();
  std::fprintf(stderr, "%s%s yes\n", line_open_ ? "\n" : "", question.c_str());
  line_open_ = false;
  return true;
}

}  // namespace pcktool

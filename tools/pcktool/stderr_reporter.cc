/*
 * Keeps a redrawn progress line and lasting error lines from overwriting each other on stderr.
 * Reports take mutex_, change the stored state and then redraw through DrawLine, which expects the
 * lock to be held already and prefers the meter's line to the engine's percentage and status.
 * After an error line, line_open_ holds drawing back until SkipHungStep ends that line.
 */
#include "stderr_reporter.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace pcktool {

StderrReporter::StderrReporter()
    : stderr_(platform::StdStream::kErr), out_shared_(platform::StdOutAndErrShared()) {}

StderrReporter::~StderrReporter() {
  ClearLine();
  if (line_open_) std::fputc('\n', stderr);
}

void StderrReporter::ErrorLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLine();
  // Error text is written without its newline, so the next error, the question or the destructor
  // has to supply it first.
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
  // The maximum is raised to at least 0 first, because std::clamp needs its lower bound not above
  // the upper one.
  position_ = std::clamp<int64_t>(position, 0, maximum_);
  if (meter_ && !bytes_before_.empty()) {
    // With bytes_before_ {0, 10, 30}, position 1 means 10 bytes done; position 5 is cut to the
    // last index, 2, giving 30.
    const size_t done = std::min(static_cast<size_t>(position_), bytes_before_.size() - 1);
    meter_->Update(done, bytes_before_[done], platform::TickCount());
  }
  DrawLine();
}

void StderrReporter::StartCount(uint64_t files, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  meter_ = std::make_unique<cli::ProgressMeter>(files, bytes, platform::TickCount());
  bytes_before_.clear();
  DrawLine();
}

void StderrReporter::CountFile(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!meter_) return;
  meter_->Update(meter_->files_done() + 1, meter_->bytes_done() + bytes, platform::TickCount());
  DrawLine();
}

void StderrReporter::CountEngineEntries(std::vector<uint64_t> bytes_before) {
  uint64_t bytes = bytes_before.empty() ? 0 : bytes_before.back();
  const uint64_t files = bytes_before.empty() ? 0 : bytes_before.size() - 1;
  // StartCount locks mutex_ itself and empties bytes_before_, so it must run before the lock and
  // the assignment below.
  StartCount(files, bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_before_ = std::move(bytes_before);
}

void StderrReporter::Out(const std::string& text, FILE* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool shared = stream == stderr || out_shared_;
  if (shared) stderr_.Suspend();
  std::fputs(text.c_str(), stream);
  if (shared && stderr_.smart()) std::fflush(stream);
}

void StderrReporter::DrawLine() {
  if (!stderr_.smart() || line_open_) return;
  if (meter_) {
    // Files and bytes tell more than the engine's own percentage.
    if (meter_->Due(platform::TickCount())) stderr_.SetProgress(meter_->Line());
    return;
  }
  if (status_.empty() && maximum_ <= 0) return;
  char head[16] = "";
  // A status of a step that counts nothing goes without a percentage.
  if (maximum_ > 0) {
    // Position 1 of 3 gives "[ 33%] ".
    std::snprintf(head, sizeof head, "[%3d%%] ", static_cast<int>(100 * position_ / maximum_));
  }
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

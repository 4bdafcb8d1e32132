#pragma once

// A ProgressMeter drawn as the progress line of standard error while it is a smart terminal, and
// nothing anywhere else (a pipe, a file): for the operators' tools. Workers on any thread add
// what they finished; the line is drawn at most every 200 ms and taken away at the end.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cli/progress_meter.h"
#include "platform/line_printer.h"

namespace cli {

class ProgressLine {
 public:
  // On standard error, timed by the platform's tick count.
  ProgressLine(std::string label, uint64_t files_total, uint64_t bytes_total);
  // Test seam: on `printer`, timed by `clock` (milliseconds).
  ProgressLine(platform::LinePrinter& printer, std::function<uint64_t()> clock, std::string label,
               uint64_t files_total, uint64_t bytes_total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `files` more files of `bytes` in all are done.
  void Add(uint64_t files, uint64_t bytes);

 private:
  std::mutex mutex_;
  platform::LinePrinter own_printer_;
  platform::LinePrinter& printer_;
  std::function<uint64_t()> clock_;
  std::string label_;
  ProgressMeter meter_;
};

}  // namespace cli

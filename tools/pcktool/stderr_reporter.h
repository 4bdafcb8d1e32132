#pragma once

// Where pcktool's archive engine reports: error lines go to stderr (failures are what the engine
// reports), the status line and progress are drawn on stderr only when it is a smart terminal,
// and the engine's one question (a hung decompression step) is answered "skip" so that a script
// never blocks. Entries are read on several threads: every report is taken one at a time.

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress_meter.h"
#include "pck/reporter.h"
#include "platform/line_printer.h"

namespace pcktool {

class StderrReporter final : public pck::EngineReporter {
 public:
  StderrReporter();
  ~StderrReporter() override;

  void Progress(int64_t position, int64_t maximum) override;
  void Status(const std::string& text) override;
  void ErrorLine(const std::string& text) override;
  void Trace(const std::string&) override {}  // pcktool keeps no debug log
  bool SkipHungStep(const std::string& question) override;

  // From now on the progress line counts `files` entries of `bytes` in all, with the rate and
  // the time left: CountFile adds one entry done.
  void StartCount(uint64_t files, uint64_t bytes);
  void CountFile(uint64_t bytes);
  // The same for an engine operation whose Progress positions are entries done: `bytes_before[i]`
  // is the bytes of the entries before entry i (one more element than entries).
  void CountEngineEntries(std::vector<uint64_t> bytes_before);
  // Writes `text` on `stream` (stdout or stderr); where it shows on the progress line's terminal,
  // the progress line gives way first (and comes back at its next drawing).
  void Out(const std::string& text, FILE* stream = stdout);

 private:
  void DrawLine();
  void ClearLine();

  std::mutex mutex_;
  platform::LinePrinter stderr_;  // error lines and, on a smart terminal, the progress line
  const bool out_shared_;         // stdout reaches the same place as stderr
  bool line_open_ = false;        // an error line is on the screen: no progress line below it
  std::string status_;
  int64_t position_ = 0, maximum_ = 0;
  std::unique_ptr<cli::ProgressMeter> meter_;  // counting files and bytes, once started
  std::vector<uint64_t> bytes_before_;         // for the engine's entry positions
};

}  // namespace pcktool

#pragma once

// Where pcktool's archive engine reports: error lines go to stderr (failures are what the engine
// reports), the status line and progress are drawn on stderr only when it is a smart terminal,
// and the engine's one question (a hung decompression step) is answered "skip" so that a script
// never blocks. Entries are read on several threads: every report is taken one at a time.

#include <mutex>
#include <string>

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

 private:
  void DrawLine();
  void ClearLine();

  std::mutex mutex_;
  platform::LinePrinter stderr_;  // error lines and, on a smart terminal, the progress line
  bool line_open_ = false;        // an error line is on the screen: no progress line below it
  std::string status_;
  int64_t position_ = 0, maximum_ = 0;
};

}  // namespace pcktool

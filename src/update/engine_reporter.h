#pragma once

// The archive engine's reports in the launcher: through the ui port, as the window and
// launcher-cli show them.

#include "pck/reporter.h"

namespace update {

// Progress and status to the progress bar and status line, error lines in red on a log line of
// their own, traces to the debug log, the hung-step question as a Yes/No box.
class UiEngineReporter final : public pck::EngineReporter {
 public:
  void Progress(int64_t position, int64_t maximum) override;
  void Status(const std::string& text) override;
  void ErrorLine(const std::string& text) override;
  void Trace(const std::string& text) override;
  bool SkipHungStep(const std::string& question) override;
};

// The launcher's one reporter (it holds nothing: the ui port is the shell's).
pck::EngineReporter& LauncherReporter();

}  // namespace update

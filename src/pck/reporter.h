#pragma once

// What the archive engine tells the program around it while it works, and the one question it
// asks. The engine knows nothing of windows or terminals: the launcher adapts its ui port to this
// (update/engine_reporter.h), pcktool writes to stderr.

#include <cstdint>
#include <string>

namespace pck {

class EngineReporter {
 public:
  virtual ~EngineReporter() = default;

  // `position` of `maximum` steps of the current operation.
  virtual void Progress(int64_t position, int64_t maximum) = 0;
  // One line saying what the operation is on (a file name, "3 из 10").
  virtual void Status(const std::string& text) = 0;
  // A failure the user should see, on a line of its own.
  virtual void ErrorLine(const std::string& text) = 0;
  // A note for the debug log only.
  virtual void Trace(const std::string& text) = 0;
  // Asked (from any thread) when an unpacking step has not ended in time: true gives the entry
  // up, false waits another period.
  virtual bool SkipHungStep(const std::string& question) = 0;
};

// Reports nowhere and keeps waiting on a hung step: for callers that want no reports.
EngineReporter& SilentReporter();

}  // namespace pck

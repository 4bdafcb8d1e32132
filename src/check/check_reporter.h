#pragma once

#include <cstdint>
#include <string>

#include "shell/ui.h"

namespace verify {

// What a check run shows and asks. Every call may come from the engine thread; the
// implementation hands it to the main thread and waits for it.
class CheckReporter {
 public:
  virtual ~CheckReporter() = default;

  // A fragment of the log panel; `new_line` starts a new line first.
  virtual void Log(const std::string& text, shell::Rgb colour, bool new_line) = 0;
  // `text` in red on a line of its own.
  void ErrorLine(const std::string& text) { Log(text, shell::kRed, true); }
  // `text` (plain) as a whole line: what follows begins another line even when it asks to
  // continue this one (shell::LogWholeLine).
  virtual void LogWholeLine(const std::string& text, shell::Rgb colour) = 0;

  virtual void Status(const std::string& text) = 0;  // the status line's text
  virtual void StatusVisible(bool visible) = 0;
  virtual void ShowVersion() = 0;  // the status line's version text
  virtual void Progress(int64_t position, int64_t maximum) = 0;
  virtual void Taskbar(shell::TaskbarState state, int64_t position, int64_t maximum) = 0;
  virtual void StopVisible(bool visible) = 0;  // the Stop button
  virtual void StopEnabled(bool enabled) = 0;

  // A Yes/No question; true: Yes.
  virtual bool Ask(const std::string& question) = 0;
  // The retry dialog of a failed file; true: fetch again. `server` is set to the update server
  // chosen when the dialog closed (the dialog may switch servers).
  virtual bool AskRetry(const std::string& text, std::string& server) = 0;
};

// The reporter over the ui port, as the window and launcher-cli show a run.
class UiCheckReporter final : public CheckReporter {
 public:
  void Log(const std::string& text, shell::Rgb colour, bool new_line) override;
  void LogWholeLine(const std::string& text, shell::Rgb colour) override;
  void Status(const std::string& text) override;
  void StatusVisible(bool visible) override;
  void ShowVersion() override;
  void Progress(int64_t position, int64_t maximum) override;
  void Taskbar(shell::TaskbarState state, int64_t position, int64_t maximum) override;
  void StopVisible(bool visible) override;
  void StopEnabled(bool enabled) override;
  bool Ask(const std::string& question) override;
  bool AskRetry(const std::string& text, std::string& server) override;
};

}  // namespace verify

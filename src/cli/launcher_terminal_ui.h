#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/line_printer.h"
#include "shell/ui.h"

namespace cli {

// The launcher's ui port on a terminal (launcher-cli): log fragments on stdout (coloured when
// stdout is a terminal and NO_COLOR is not set), the status line and progress as one bar on stderr
// only when stderr is a terminal, questions on the terminal, the retry dialog as a prompt with the
// same countdown.
class LauncherTerminalUi : public shell::Ui {
 public:
  struct Options {
    bool assume_yes = false;  // --yes: every question answered OK/Yes
    bool colour = false;      // ANSI colours on stdout
    bool progress = false;    // a progress line on stderr
    // stdout and stderr reach one place (a terminal, or one file or pipe): text on stderr then
    // breaks the log line that stdout has open.
    bool one_place = false;
    int max_auto_retries = 3;  // --yes: retries of one transfer before giving up
  };

  LauncherTerminalUi(Options options, FILE* out = stdout, FILE* err = stderr);
  ~LauncherTerminalUi() override;

  // Options from the environment and the terminals.
  static Options Detect(bool assume_yes);

  // Ends the last log line and clears the progress line.
  void Finish();

  // Test seam: where answers come from (a line, or nothing at the end of input) and the clock of
  // the retry countdown. `timeout_ms` < 0 waits without limit.
  using LineReader = std::function<std::optional<std::string>(int timeout_ms, bool* eof)>;
  void SetLineReader(LineReader reader) { reader_ = std::move(reader); }

  void AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) override;
  void SetStatusText(const std::string& text) override;
  void SetStatusVisible(bool visible) override;
  void SetProgress(int32_t position, int32_t maximum) override;
  void SetTaskbarProgress(shell::TaskbarState, int32_t, int32_t) override {}
  void SetStopVisible(bool) override {}
  void SetStopEnabled(bool) override {}
  void SetControlsEnabled(bool) override {}
  bool Confirm(const std::string& text, shell::ConfirmButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text, const std::string& caption) override;
  bool ShowRetryDialog(shell::RetryDialog& dialog) override;
  std::optional<std::string> SelectFolder(const std::string& initial) override;

 private:
  void ClearProgress();
  // Draws the bar and the status text; the text may grow (the printer elides it to the width).
  void DrawProgress();
  void Print(const std::string& text);  // on stdout, around the progress line
  // Before a message on stderr: ends the open log line where it shows in the same place.
  void BreakLogLine();

  Options options_;
  FILE* out_;
  FILE* err_;
  platform::LinePrinter progress_line_;  // on err_, drawn when options_.progress
  LineReader reader_;
  std::string status_;
  bool status_visible_ = true;
  int32_t position_ = 0, maximum_ = 0;
  bool line_open_ = false;  // the log line on stdout has text and no line end yet
  uint64_t last_draw_ = 0;
  std::string last_retry_key_;
  int auto_retries_ = 0;
};

}  // namespace cli

#pragma once

// The ui port of pcktool: log fragments go to stderr (failures are what the engine logs), the
// status line and progress bar are drawn on stderr only when it is a smart terminal, and the
// engine's one question (a hung decompression step) is answered "skip" so that a script never
// blocks.

#include <string>

#include "platform/line_printer.h"
#include "shell/ui.h"

namespace pcktool {

class StderrUi : public shell::Ui {
 public:
  StderrUi();
  ~StderrUi() override;

  void AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) override;
  void SetStatusText(const std::string& text) override;
  void SetStatusVisible(bool) override {}
  void SetProgress(int32_t position, int32_t maximum) override;
  void SetTaskbarProgress(shell::TaskbarState, int32_t, int32_t) override {}
  void SetStopVisible(bool) override {}
  void SetStopEnabled(bool) override {}
  void SetControlsEnabled(bool) override {}
  bool Confirm(const std::string& text, shell::ConfirmButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text, const std::string& caption) override;
  bool ShowRetryDialog(shell::RetryDialog&) override { return false; }
  std::optional<std::string> SelectFolder(const std::string&) override { return std::nullopt; }

 private:
  void DrawLine();
  void ClearLine();

  platform::LinePrinter stderr_;  // log lines and, on a smart terminal, the progress line
  bool line_open_ = false;        // a log line without its end
  std::string status_;
  int32_t position_ = 0, maximum_ = 0;
};

}  // namespace pcktool

/*
 * Provides a do-nothing ui port, so code that reports progress or asks questions can run without a
 * front end.
 */
#pragma once

#include "shell/ui.h"

namespace shell {

// A ui port that shows nothing and answers every question with `answer` (benchmarks, tools that
// run unattended).
class NullUi : public Ui {
 public:
  explicit NullUi(bool answer = false) : answer_(answer) {}
  void AppendLog(const std::string&, Rgb, uint8_t, bool) override {}
  void SetStatusText(const std::string&) override {}
  void SetStatusVisible(bool) override {}
  void SetProgress(int32_t, int32_t) override {}
  void SetTaskbarProgress(TaskbarState, int32_t, int32_t) override {}
  void SetStopVisible(bool) override {}
  void SetStopEnabled(bool) override {}
  void SetControlsEnabled(bool) override {}
  bool Confirm(const std::string&, ConfirmButtons) override { return answer_; }
  void ShowMessage(const std::string&) override {}
  void ShowWarning(const std::string&, const std::string&) override {}
  // Returns without closing the model, which ShowDownloadError takes as Cancel. An unattended run
  // therefore neither waits for the countdown nor retries forever.
  bool ShowRetryDialog(RetryDialog&) override { return false; }
  std::optional<std::string> SelectFolder(const std::string&) override { return std::nullopt; }

 private:
  bool answer_;
};

}  // namespace shell

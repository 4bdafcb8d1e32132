#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/ui.h"

namespace testing_util {

// A ui port for tests: records everything shown and answers questions from a script.
class RecordingUi : public shell::Ui {
 public:
  struct Fragment {
    std::string text;
    shell::Rgb colour;
    uint8_t style = 0;
    bool new_line = false;
  };
  struct Question {
    std::string text;
    shell::ConfirmButtons buttons;
  };

  RecordingUi();            // installs itself as the current ui port and marks this thread as main
  ~RecordingUi() override;  // uninstalls itself

  // Script: answers for Confirm, in order; when empty, `default_confirm` answers.
  std::deque<bool> confirm_answers;
  bool default_confirm = true;
  // Script: answers for the retry dialog; when empty, `default_retry` answers. A handler, when
  // set, is called instead (it may drive the dialog model).
  std::deque<bool> retry_answers;
  bool default_retry = false;
  std::function<bool(shell::RetryDialog&)> retry_handler;
  // Script: answer of the folder dialog.
  std::optional<std::string> folder_answer;

  // What was shown.
  std::vector<Fragment> fragments;
  std::vector<Question> questions;
  std::vector<std::string> messages;  // message and warning boxes
  std::vector<std::string> status_texts;
  std::vector<int> retry_dialogs_shown;  // count per showing (1 each)
  int32_t progress_position = 0, progress_maximum = 0;
  std::vector<bool> controls_enabled;  // every SetControlsEnabled call
  bool stop_visible = false, stop_enabled = true, status_visible = true;
  shell::TaskbarState taskbar_state = shell::TaskbarState::kNone;
  bool has_status_label = true;

  // The log panel's text: fragments joined, "\n" before each fragment with new_line.
  std::string LogText() const;
  // Fragments with the given colour, in order.
  std::vector<std::string> TextsIn(shell::Rgb colour) const;
  // True when some fragment's text contains `needle`.
  bool LogContains(const std::string& needle) const;

  void AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) override;
  bool HasStatusLabel() const override { return has_status_label; }
  void SetStatusText(const std::string& text) override;
  void SetStatusVisible(bool visible) override { status_visible = visible; }
  void SetProgress(int32_t position, int32_t maximum) override;
  void SetTaskbarProgress(shell::TaskbarState state, int32_t position, int32_t maximum) override;
  void SetStopVisible(bool visible) override { stop_visible = visible; }
  void SetStopEnabled(bool enabled) override { stop_enabled = enabled; }
  void SetControlsEnabled(bool enabled) override { controls_enabled.push_back(enabled); }
  bool Confirm(const std::string& text, shell::ConfirmButtons buttons) override;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowWarning(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  bool ShowRetryDialog(shell::RetryDialog& dialog) override;
  std::optional<std::string> SelectFolder(const std::string& initial) override;

 private:
  shell::Ui* previous_ = nullptr;
};

}  // namespace testing_util

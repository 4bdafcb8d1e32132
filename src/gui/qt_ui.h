#pragma once

#include <optional>
#include <string>

#include "shell/ui.h"
#include "window/layout.h"

class QWidget;

namespace gui {

class TErrorForm;
class TLauncherMain;

// Captions of the boxes.
using window::kApplicationTitle;
using window::kConfirmCaption;
using window::kDirSelectCancel;
using window::kDirSelectCaption;
using window::kDirSelectFolders;
using window::kDirSelectOk;
using window::kDirSelectPrompt;

// The ui port of the window launcher: the core's calls drawn on the main window and its dialogs.
// Main thread only (the core marshals workers' calls).
class QtUi : public shell::Ui {
 public:
  explicit QtUi(TLauncherMain* main);

  void SetErrorForm(TErrorForm* form) { error_form_ = form; }

  void AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) override;
  bool HasStatusLabel() const override;
  void SetStatusText(const std::string& text) override;
  void SetStatusVisible(bool visible) override;
  void SetProgress(int32_t position, int32_t maximum) override;
  void SetTaskbarProgress(shell::TaskbarState state, int32_t position, int32_t maximum) override;
  void SetStopVisible(bool visible) override;
  void SetStopEnabled(bool enabled) override;
  void SetControlsEnabled(bool enabled) override;
  bool Confirm(const std::string& text, shell::ConfirmButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void ShowWarning(const std::string& text, const std::string& caption) override;
  bool ShowRetryDialog(shell::RetryDialog& dialog) override;
  std::optional<std::string> SelectFolder(const std::string& initial) override;

  // The taskbar indicator's last state. The Linux desktop has no common taskbar progress; the
  // state is kept for a platform that shows it.
  shell::TaskbarState TaskbarState() const { return taskbar_state_; }

 private:
  QWidget* DialogParent() const;

  TLauncherMain* main_;
  TErrorForm* error_form_ = nullptr;
  shell::TaskbarState taskbar_state_ = shell::TaskbarState::kNone;
};

// The warning box of a second copy (no owner, on top of other windows).
void ShowTopmostWarning(const std::string& text, const std::string& caption);

}  // namespace gui

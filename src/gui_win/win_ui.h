#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/ui.h"

struct ITaskbarList3;

namespace gui_win {

class TErrorForm;
class TLauncherMain;

// A message box: owner, text, caption, MB_* flags; the button pressed (IDOK, ...). The
// launcher's dark box (DarkMessageBox) by default; tests answer in its place.
using MessageBoxFn = std::function<int(HWND, const std::wstring&, const std::wstring&, UINT)>;

// The ui port of the Windows window launcher: the core's calls drawn on the main window and its
// dialogs. Main thread only (the core marshals workers' calls).
class WinUi : public shell::Ui {
 public:
  WinUi(TLauncherMain* main, HWND backdrop);
  ~WinUi() override;

  void SetErrorForm(TErrorForm* form) { error_form_ = form; }
  void SetMessageBox(MessageBoxFn fn) { message_box_ = std::move(fn); }

  void AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) override;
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

  // The taskbar indicator's last state.
  shell::TaskbarState TaskbarState() const { return taskbar_state_; }

 private:
  HWND BoxOwner() const;
  int Box(const std::string& text, const std::string& caption, UINT flags);

  TLauncherMain* main_;
  HWND backdrop_;
  TErrorForm* error_form_ = nullptr;
  MessageBoxFn message_box_;
  ITaskbarList3* taskbar_ = nullptr;
  bool taskbar_tried_ = false;
  shell::TaskbarState taskbar_state_ = shell::TaskbarState::kNone;
};

// The warning box of a second copy: no owner, on top of other windows.
void ShowTopmostWarning(const std::string& text, const std::string& caption);

}  // namespace gui_win

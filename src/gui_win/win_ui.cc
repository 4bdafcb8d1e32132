#include "gui_win/win_ui.h"

#include <shobjidl.h>

#include <algorithm>

#include "gui_win/dark_box.h"
#include "gui_win/error_form.h"
#include "gui_win/launcher_main.h"
#include "gui_win/win_text.h"
#include "platform/path.h"
#include "window/layout.h"

namespace gui_win {

WinUi::WinUi(TLauncherMain* main, HWND backdrop)
    : main_(main),
      backdrop_(backdrop),
      message_box_([](HWND owner, const std::wstring& text, const std::wstring& caption,
                      UINT flags) { return DarkMessageBox(owner, text, caption, flags); }) {}

WinUi::~WinUi() {
  if (taskbar_ != nullptr) taskbar_->Release();
}

HWND WinUi::BoxOwner() const {
  // Boxes belong to the launcher's window once it is on screen.
  HWND main = main_->Hwnd();
  // Until then the box gets no owner rather than a hidden one.
  return IsWindowVisible(main) ? main : nullptr;
}

int WinUi::Box(const std::string& text, const std::string& caption, UINT flags) {
  return message_box_(BoxOwner(), DisplayText(text), Wide(caption), flags);
}

void WinUi::AppendLog(const std::string& text, shell::Rgb colour, uint8_t style, bool new_line) {
  main_->Log().AppendFragment(text, colour, style, new_line);
}

void WinUi::SetStatusText(const std::string& text) { main_->SetStatusText(text); }

void WinUi::SetStatusVisible(bool visible) { main_->SetStatusVisible(visible); }

void WinUi::SetProgress(int32_t position, int32_t maximum) {
  main_->SetProgress(position, maximum);
}

void WinUi::SetTaskbarProgress(shell::TaskbarState state, int32_t position, int32_t maximum) {
  // Recorded before any early return, so TaskbarState() is right even without an indicator.
  taskbar_state_ = state;
  if (!taskbar_tried_) {
    // Set before the attempt, so a failure is not retried on each progress update.
    taskbar_tried_ = true;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar_))) ||
        FAILED(taskbar_->HrInit())) {
      // Non-null here means the object was created but HrInit failed.
      if (taskbar_ != nullptr) taskbar_->Release();
      taskbar_ = nullptr;  // a system without the indicator: the state is kept only
    }
  }
  if (taskbar_ == nullptr) return;
  switch (state) {
    case shell::TaskbarState::kNone:
      taskbar_->SetProgressState(backdrop_, TBPF_NOPROGRESS);
      // Returns before SetProgressValue, which would turn the indicator back on.
      return;
    case shell::TaskbarState::kNormal:
      taskbar_->SetProgressState(backdrop_, TBPF_NORMAL);
      break;
    case shell::TaskbarState::kError:
      taskbar_->SetProgressState(backdrop_, TBPF_ERROR);
      break;
  }
  // Without a positive maximum only the state changes. A negative position becomes 0, since the
  // unsigned cast would turn -1 into a huge value.
  if (maximum > 0) {
    taskbar_->SetProgressValue(backdrop_, static_cast<ULONGLONG>(std::max(position, 0)),
                               static_cast<ULONGLONG>(maximum));
  }
}

void WinUi::SetStopVisible(bool visible) {
  // SW_SHOWNA shows the button without activating it.
  ShowWindow(main_->Button(window::Button::kStop).Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
}

void WinUi::SetStopEnabled(bool enabled) {
  EnableWindow(main_->Button(window::Button::kStop).Hwnd(), enabled);
}

void WinUi::SetControlsEnabled(bool enabled) { main_->SetControlsEnabled(enabled); }

// Only the explicit Yes or OK counts as consent; No, Cancel, Esc or a box that could not open
// gives false.
bool WinUi::Confirm(const std::string& text, shell::ConfirmButtons buttons) {
  if (buttons == shell::ConfirmButtons::kYesNo) {
    return Box(text, window::kConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  return Box(text, window::kConfirmCaption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void WinUi::ShowMessage(const std::string& text) { Box(text, window::kApplicationTitle, MB_OK); }

void WinUi::ShowWarning(const std::string& text, const std::string& caption) {
  Box(text, caption, MB_OK | MB_ICONWARNING);
}

bool WinUi::ShowRetryDialog(shell::RetryDialog& dialog) {
  // Until SetErrorForm supplies a form, the answer is false and `dialog` is left untouched.
  if (error_form_ == nullptr) return false;
  return error_form_->Run(dialog);
}

std::optional<std::string> WinUi::SelectFolder(const std::string& initial) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    return std::nullopt;
  }
  // Releases its COM pointer on every return path below. The result's guard is declared later, so
  // it runs before the dialog's.
  struct Releaser {
    IUnknown* p;
    ~Releaser() {
      if (p != nullptr) p->Release();
    }
  } release_dialog{dialog};
  FILEOPENDIALOGOPTIONS options = 0;
  // The existing options are read first so that the new flags add to the defaults.
  // FOS_FORCEFILESYSTEM limits the choice to items that have the file system path needed below.
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(window::kDirSelectCaption).c_str());
  dialog->SetFileNameLabel(Wide(window::kDirSelectPrompt).c_str());
  dialog->SetOkButtonLabel(Wide(window::kDirSelectOk).c_str());
  if (!initial.empty()) {
    IShellItem* folder = nullptr;
    // An initial folder that cannot be resolved is no error: the dialog opens at its own default
    // location.
    if (SUCCEEDED(SHCreateItemFromParsingName(Wide(platform::NativePath(initial)).c_str(), nullptr,
                                              IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  // Cancelling also comes back as a failure code, so the caller cannot tell it from an error.
  if (FAILED(dialog->Show(BoxOwner()))) return std::nullopt;
  IShellItem* result = nullptr;
  if (FAILED(dialog->GetResult(&result))) return std::nullopt;
  Releaser release_result{result};
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  const std::string chosen = Utf8(path);
  // The shell allocated the path and the caller must free it; `chosen` already holds a converted
  // copy.
  CoTaskMemFree(path);
  return platform::ProgramPath(chosen);
}

void ShowTopmostWarning(const std::string& text, const std::string& caption) {
  DarkMessageBox(nullptr, DisplayText(text), Wide(caption), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

}  // namespace gui_win

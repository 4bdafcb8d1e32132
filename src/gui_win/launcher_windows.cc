#include "gui_win/launcher_windows.h"

#include "gui_win/back_form.h"
#include "gui_win/error_form.h"
#include "gui_win/win_ui.h"
#include "platform/dispatcher.h"
#include "shell/app_state.h"
#include "shell/ui.h"
#include "window/layout.h"

namespace gui_win {
namespace {

// The keyboard as in a dialog box, for every window of the launcher: Tab and Shift+Tab move the
// focus through the picture buttons, Enter and Space press the focused one (the button takes
// them itself), Escape cancels a dialog. True when the message was handled so.
bool HandledAsDialogKey(MSG& msg) {
  HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  return root != nullptr && IsDialogMessageW(root, &msg);
}

}  // namespace

LauncherWindows::LauncherWindows(window::LauncherOperations operations, std::string launcher_dir,
                                 std::function<void()> terminate)
    : terminate_(terminate ? std::move(terminate) : [] { PostQuitMessage(0); }) {
  platform::SetMainThread();
  platform::SetFrontEndPump(&PumpMessages);
  // The core ends the program this way too (after starting the game, after a self-update).
  shell::SetTerminateHandler([this] { Terminate(); });

  // The backdrop carries the log panel's picture: the log's see-through background shows it.
  Pixels backdrop = LoadPicture("backdrop");
  // Without the picture a zero-filled one of window size takes its place, at four bytes a pixel,
  // so the log panel's picture still has something to be drawn on.
  if (backdrop.Empty()) {
    backdrop.width = window::kWindowWidth;
    backdrop.height = window::kWindowHeight;
    backdrop.bgra.assign(static_cast<size_t>(backdrop.width) * backdrop.height * 4, 0);
  }
  const Pixels log_back = LoadPicture("log_back");
  DrawOver(backdrop, log_back, window::kTxtBackIm.left, window::kTxtBackIm.top);

  // The windows are looked up when a drag happens, not here, so this can be set before they exist.
  // Both get the same position, which keeps them aligned.
  drag_.move_to = [this](int x, int y) {
    SetWindowPos(BackForm_->Hwnd(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(LauncherMain_->Hwnd(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  BackForm_ = std::make_unique<TBackForm>(backdrop, &drag_, [this] {
    // Closing the window by any means ends the program.
    LauncherMain_->Logic().FormClose();
    Terminate();
  });
  drag_.backdrop = BackForm_->Hwnd();
  TLauncherMain::Hooks hooks;
  hooks.terminate = [this] { Terminate(); };
  hooks.minimize = [this] { ShowWindow(BackForm_->Hwnd(), SW_MINIMIZE); };
  LauncherMain_ = std::make_unique<TLauncherMain>(std::move(operations), std::move(launcher_dir),
                                                  backdrop, BackForm_->Hwnd(), &drag_, hooks);
  BackForm_->SetMainWindow(LauncherMain_->Hwnd());
  ui_ = std::make_unique<WinUi>(LauncherMain_.get(), BackForm_->Hwnd());
  // The log panel and the status line must be in place before the start-up state reports.
  shell::SetUi(ui_.get());
  LauncherMain_->FormCreate();
  ErrorForm_ = std::make_unique<TErrorForm>(BackForm_->Hwnd());
  ui_->SetErrorForm(ErrorForm_.get());
}

LauncherWindows::~LauncherWindows() {
  shell::SetTerminateHandler(nullptr);
  // Only this object's own port is removed; one installed since then stays.
  if (shell::HasUi() && &shell::CurrentUi() == ui_.get()) shell::SetUi(nullptr);
  platform::SetFrontEndPump(nullptr);
  // The backdrop goes last because it owns the other two, and Windows destroys owned windows along
  // with their owner.
  ErrorForm_.reset();
  LauncherMain_.reset();
  BackForm_.reset();
}

bool LauncherWindows::Created() const { return LauncherMain_->Created(); }

void LauncherWindows::Show() {
  BackForm_->CentreOnScreen();
  ShowWindow(BackForm_->Hwnd(), SW_SHOW);
  SetForegroundWindow(BackForm_->Hwnd());
}

void LauncherWindows::ActivateFromSecondCopy(bool flash, bool restore) {
  PostMessageW(BackForm_->Hwnd(), kSecondCopyMessage, flash ? 1 : 0, restore ? 1 : 0);
}

void LauncherWindows::Terminate() {
  // Several paths can lead here for one closing; the flag makes sure terminate_ is called only
  // once.
  if (terminating_) return;
  terminating_ = true;
  shell::App().AppClosing = true;
  ShowWindow(LauncherMain_->Hwnd(), SW_HIDE);
  ShowWindow(BackForm_->Hwnd(), SW_HIDE);
  terminate_();
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // For the outer loop, which ends the program.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (HandledAsDialogKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int RunMessageLoop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    if (HandledAsDialogKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace gui_win

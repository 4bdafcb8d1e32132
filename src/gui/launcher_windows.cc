/*
 * Creates the backdrop, the main window and the retry dialog and ties their ends together. The
 * backdrop comes first because the other two are built on it and owned by it. Its Closing signal,
 * the main window's TerminateRequested and the core's terminate handler all lead to Terminate.
 */
#include "gui/launcher_windows.h"

#include <QCoreApplication>

#include "gui/back_form.h"
#include "gui/error_form.h"
#include "gui/launcher_main.h"
#include "shell/app_state.h"

namespace gui {

LauncherWindows::LauncherWindows(LauncherOperations operations, std::string launcher_dir,
                                 std::function<void()> terminate)
    : terminate_(terminate ? std::move(terminate) : [] { QCoreApplication::exit(0); }) {
  // The core ends the program this way too (after starting the game, after a self-update).
  shell::SetTerminateHandler([this] { Terminate(); });
  BackForm_ = std::make_unique<TBackForm>(&drag_);
  LauncherMain_ =
      new TLauncherMain(std::move(operations), std::move(launcher_dir), &drag_, BackForm_.get());
  BackForm_->SetMainWindow(LauncherMain_);
  ErrorForm_ = new TErrorForm(BackForm_.get());
  LauncherMain_->AttachErrorForm(ErrorForm_);
  connect(LauncherMain_, &TLauncherMain::TerminateRequested, this, &LauncherWindows::Terminate);
  connect(BackForm_.get(), &TBackForm::Closing, this, [this] {
    // Closing the window by any means ends the program.
    LauncherMain_->Logic().FormClose();
    Terminate();
  });
}

// The handler captures `this`, so it must be withdrawn before the object is gone.
LauncherWindows::~LauncherWindows() { shell::SetTerminateHandler(nullptr); }

bool LauncherWindows::Created() const { return LauncherMain_->Created(); }

void LauncherWindows::Show() {
  BackForm_->CentreOnScreen();
  BackForm_->show();
}

void LauncherWindows::Terminate() {
  // The flag is set before hiding and before terminate_, so a request raised meanwhile returns
  // here and terminate_ runs once.
  if (terminating_) return;
  terminating_ = true;
  shell::App().AppClosing = true;
  BackForm_->hide();
  terminate_();
}

}  // namespace gui

// The Windows window launcher's entry: refuses a second copy, creates the backdrop, the main
// window and the retry dialog in this order, and runs the message loop. No command line or
// environment variable is read.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "gui_win/launcher_windows.h"
#include "gui_win/win_ui.h"
#include "platform/path.h"
#include "platform/single_instance.h"
#include "shell/log_file.h"
#include "shell/single_copy.h"
#include "window/launcher_operations.h"
#include "window/layout.h"

namespace {

int Run() {
  platform::TiaSingleCopyApp guard;
  guard.SetWarning(gui_win::ShowTopmostWarning);
  // The same guard as launcher-cli's, one per client folder.
  if (!guard.Test(shell::SingleCopyName(platform::ExecutableDir()), window::kApplicationTitle, true,
                  true, true)) {
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  gui_win::LauncherWindows windows(window::CoreOperations(), platform::ExecutableDir());
  if (!windows.Created()) return 0;
  // A second copy's request arrives on the guard's listener thread; the window gets it as a
  // posted message on the main thread.
  guard.SetActivate([&windows](const platform::TiaSingleCopyApp::Request& request) {
    windows.ActivateFromSecondCopy(request.flash, request.restore);
  });
  windows.Show();
  const int code = gui_win::RunMessageLoop();
  guard.SetActivate({});
  return code;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  } catch (...) {
    shell::HandleApplicationException(std::string("unknown exception"));
  }
  return 1;
}

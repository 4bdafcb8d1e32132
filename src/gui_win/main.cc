// The Windows window launcher's entry: refuses a second copy, creates the backdrop, the main
// window and the retry dialog in this order, and runs the message loop. The command line is read
// for --version alone.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli/subcommand.h"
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

// A window program has no console of its own: the answer goes where its output was sent, or to
// the console it was started from.
int PrintVersion() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* console = std::freopen("CONOUT$", "w", stdout);
    (void)console;
  }
  std::fputs(cli::VersionLine("launcher").c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && cli::IsVersionOption(argv[1])) return PrintVersion();
  try {
    return Run();
  } catch (const std::exception& e) {
    shell::HandleApplicationException(e);
  } catch (...) {
    shell::HandleApplicationException(std::string("unknown exception"));
  }
  return 1;
}

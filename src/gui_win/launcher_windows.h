#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "gui_win/launcher_main.h"
#include "window/launcher_operations.h"

namespace gui_win {

class TBackForm;
class TErrorForm;
class WinUi;

// The launcher's three windows, created in their fixed order: the backdrop, the main window (its
// creation reads launcher.ini and the server list) and the retry dialog (which depends on the
// server list). Installs the ui port and the way the core ends the program.
class LauncherWindows {
 public:
  // `terminate` ends the program (the message loop by default).
  LauncherWindows(window::LauncherOperations operations, std::string launcher_dir,
                  std::function<void()> terminate = {});
  ~LauncherWindows();
  LauncherWindows(const LauncherWindows&) = delete;
  LauncherWindows& operator=(const LauncherWindows&) = delete;

  // False when the main window's creation found nothing to work with; the program ends.
  bool Created() const;

  // Shows the backdrop centred on the screen; its first activation shows the main window.
  void Show();

  TBackForm& BackForm() { return *BackForm_; }
  TLauncherMain& LauncherMain() { return *LauncherMain_; }
  TErrorForm& ErrorForm() { return *ErrorForm_; }
  WinUi& Ui() { return *ui_; }

  // A second copy asked for the window (any thread): flash it, restore and raise it.
  void ActivateFromSecondCopy(bool flash, bool restore);

 private:
  void Terminate();

  Drag drag_;
  std::function<void()> terminate_;
  bool terminating_ = false;
  std::unique_ptr<TBackForm> BackForm_;
  std::unique_ptr<TLauncherMain> LauncherMain_;
  std::unique_ptr<TErrorForm> ErrorForm_;
  std::unique_ptr<WinUi> ui_;
};

// Lets the front end process its pending messages (the core's wait loops call it).
void PumpMessages();

// Runs the message loop until the program is told to end; its exit code.
int RunMessageLoop();

}  // namespace gui_win

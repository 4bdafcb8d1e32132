#pragma once

#include <functional>
#include <string>

#include "window/launcher_operations.h"
#include "window/layout.h"

namespace window {

// What the main window's behaviour asks of a front end's controls.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void SetButtonEnabled(Button button, bool enabled) = 0;
  virtual void SetButtonVisible(Button button, bool visible) = 0;
  // Timer1: one shot, kAutoUpdateDelayMs after it is started.
  virtual void StartTimer1() = 0;
  virtual void StopTimer1() = 0;
  // Minimises the launcher (the backdrop goes with the main window).
  virtual void Minimize() = 0;
  // The program is to end (close button, play, missing client folder, no update server).
  virtual void Terminate() = 0;
};

// The main window's behaviour without its toolkit: which buttons are enabled when, the busy state
// and the stop button, the start-up steps, the automatic update run and the operations behind
// the buttons. A front end creates its controls, installs its ui port (shell::SetUi), then calls
// FormCreate, and forwards its events to the handlers below. Main thread only.
class LauncherMainLogic {
 public:
  LauncherMainLogic(LauncherOperations operations, std::string launcher_dir, MainWindowView& view);

  // The creation handler's core part: LauncherDir, launcher.ini, the server list, the welcome and
  // version lines; shows the manual-install button when HandInstall is 1. False when no update
  // server is configured: the message has been shown and the view was told to end the program.
  bool FormCreate();
  bool Created() const { return created_; }

  // Enables or disables the action buttons in their order; the other buttons keep their state.
  void SetControlsEnabled(bool enabled);

  // Event handlers.
  void FormActivate();  // first activation only: test for the client folder, start Timer1
  void FormClose();     // the window is closing by any means
  void Timer1Timer();   // the automatic update run
  void PlayBtnClick();
  void rbutClick();
  void CheckButClick();
  void HandButClick();
  void RefreshKlanButClick();
  void StopButClick();
  void RegBtnClick();
  void ForumBtnClick();
  void MinimizeBtnClick();
  void CloseBtnClick();
  // A click on a button, by its id.
  void Click(Button button);

 private:
  // Runs an operation; an error escaping it still leaves the window idle.
  void RunOperation(const std::function<void()>& operation);

  LauncherOperations ops_;
  std::string launcher_dir_;
  MainWindowView& view_;
  bool created_ = false;
  bool activated_ = false;
};

}  // namespace window

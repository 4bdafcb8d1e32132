#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "gui_win/launcher_main.h"
#include "gui_win/pictures.h"

namespace gui_win {

// The backdrop: the launcher's top-level window and taskbar button ("Nalvo Launcher"), a layered
// window drawn by the system from a picture with per-pixel alpha (UpdateLayeredWindow), so that
// it takes the mouse only where the picture is not fully transparent. The main window is owned
// by it: it stays in front and is minimised and restored with it. Closing it ends the program.
class TBackForm {
 public:
  // `picture` is the backdrop with the log panel's picture already laid on it.
  TBackForm(const Pixels& picture, Drag* drag, std::function<void()> on_close);
  ~TBackForm();
  TBackForm(const TBackForm&) = delete;
  TBackForm& operator=(const TBackForm&) = delete;

  HWND Hwnd() const { return hwnd_; }

  // The main window, created after the backdrop; placed and shown at the first activation.
  void SetMainWindow(HWND main) { main_ = main; }

  // Centres the window on the work area (before it is first shown).
  void CentreOnScreen();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void UpdateLayer();

  Drag* drag_;
  std::function<void()> on_close_;
  HWND hwnd_ = nullptr;
  HWND main_ = nullptr;
  std::unique_ptr<Dib> layer_;
  HICON icon_ = nullptr;
  bool activated_ = false;
  bool dragging_ = false;
};

}  // namespace gui_win

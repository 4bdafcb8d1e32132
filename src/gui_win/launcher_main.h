#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "gui_win/picture_button.h"
#include "gui_win/pictures.h"
#include "gui_win/rich_log.h"
#include "window/launcher_main_logic.h"

namespace gui_win {

// The drag origin shared by the backdrop and the main window, and the move of both windows.
struct Drag {
  POINT origin{};
  std::function<void(int x, int y)> move_to;  // both windows' new top-left corner
  HWND backdrop = nullptr;
};

// One step of a drag to the cursor `cursor` (screen): both windows move by the cursor's travel.
void DragStep(Drag& drag, POINT cursor);
// The mouse messages of a drag under way in `hwnd` (WM_MOUSEMOVE, WM_LBUTTONUP,
// WM_CAPTURECHANGED): moves both windows while the left button is held and ends the drag.
void FollowDrag(HWND hwnd, Drag& drag, bool& dragging, UINT msg, WPARAM wp, LPARAM lp);

// Messages of the launcher's own.
inline constexpr UINT kFirstActivateMessage = WM_APP + 1;
inline constexpr UINT kSecondCopyMessage = WM_APP + 2;  // wParam flash, lParam restore

// The main window: a borderless window with the colour key (72, 71, 70), owned by the backdrop
// and laid over it, so that its picture buttons, log panel, progress bar and status line appear
// painted on the backdrop. The pictures TxtBackIm and Image1, the progress bar Progr and the
// status label VerLab are drawn by the window itself; the buttons and the log are child windows.
// What the buttons do is window::LauncherMainLogic's.
class TLauncherMain : private window::MainWindowView {
 public:
  struct Hooks {
    std::function<void()> terminate;  // end the program
    std::function<void()> minimize;   // minimise both windows
  };

  TLauncherMain(window::LauncherOperations operations, std::string launcher_dir,
                const Pixels& backdrop, HWND owner, Drag* drag, Hooks hooks);
  ~TLauncherMain() override;
  TLauncherMain(const TLauncherMain&) = delete;
  TLauncherMain& operator=(const TLauncherMain&) = delete;

  // The creation handler's core part (after the ui port is installed). False when the program
  // is to end.
  bool FormCreate() { return logic_.FormCreate(); }
  bool Created() const { return logic_.Created(); }

  HWND Hwnd() const { return hwnd_; }
  window::LauncherMainLogic& Logic() { return logic_; }
  PictureButton& Button(window::Button id) { return *buttons_[static_cast<size_t>(id)]; }
  RichLog& Log() { return *log_; }
  bool Timer1Active() const { return timer1_active_; }

  void SetControlsEnabled(bool enabled) { logic_.SetControlsEnabled(enabled); }
  void SetStatusText(const std::string& text);
  void SetStatusVisible(bool visible);
  void SetProgress(int32_t position, int32_t maximum);
  const std::string& StatusText() const { return status_text_; }
  bool StatusVisible() const { return status_visible_; }
  int32_t Position() const { return position_; }
  int32_t Maximum() const { return maximum_; }
  // The status template, the status label's hint (never shown).
  static const char* VerLabHint();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Paint();
  void InvalidateStatus();

  // window::MainWindowView
  void SetButtonEnabled(window::Button button, bool enabled) override;
  void SetButtonVisible(window::Button button, bool visible) override;
  void StartTimer1() override;
  void StopTimer1() override;
  void Minimize() override;
  void Terminate() override;

  window::LauncherMainLogic logic_;
  Drag* drag_;
  Hooks hooks_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<Dib> background_;  // the key colour and TxtBackIm
  std::unique_ptr<Dib> paint_buffer_;
  Pixels overlay_;  // Image1
  std::unique_ptr<Dib> overlay_dib_;
  HFONT status_font_ = nullptr;
  HFONT window_font_ = nullptr;
  HWND tooltip_ = nullptr;
  std::array<std::unique_ptr<PictureButton>, window::kButtonCount> buttons_;
  std::unique_ptr<RichLog> log_;
  std::string status_text_;
  bool status_visible_ = true;
  int32_t position_ = 0;
  int32_t maximum_ = 1;
  bool timer1_active_ = false;
  HWND refocus_ = nullptr;  // the focused button disabled by an operation
  bool activated_ = false;
  bool dragging_ = false;
};

}  // namespace gui_win

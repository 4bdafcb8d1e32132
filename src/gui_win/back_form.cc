/*
 * Shows a picture as a layered top-level window and keeps a second window, the main one, placed on
 * it. The constructor creates the window, fills its layer and hands that to the system once, so
 * there is no WM_PAINT handling. The first activation positions and shows the main window, which
 * must have been set by then. Mouse presses store their origin in the Drag object that the caller
 * owns, and FollowDrag takes the later mouse messages.
 */
#include "gui_win/back_form.h"

#include <windowsx.h>

#include <stdexcept>

#include "gui_win/win_text.h"
#include "gui_win/window_class.h"
#include "window/layout.h"

namespace gui_win {

namespace {

constexpr wchar_t kClass[] = L"LauncherBackdrop";

}  // namespace

TBackForm::TBackForm(const Pixels& picture, Drag* drag, std::function<void()> on_close)
    : drag_(drag), on_close_(std::move(on_close)) {
  RegisterWindowClass(kClass, &TBackForm::Proc);
  hwnd_ =
      CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kClass, Wide(window::kBackCaption).c_str(),
                      WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, window::kWindowWidth,
                      window::kWindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the backdrop window");
  layer_ = std::make_unique<Dib>(window::kWindowWidth, window::kWindowHeight);
  CopyPremultiplied(picture, *layer_);
  UpdateLayer();
  icon_ = IconFromPicture(LoadPicture("app_icon"));
  if (icon_ != nullptr) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
}

TBackForm::~TBackForm() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Cleared first, so that messages sent during DestroyWindow find no pointer there to an object
    // that is going away.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void TBackForm::UpdateLayer() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  POINT position{r.left, r.top};
  SIZE size{layer_->Width(), layer_->Height()};
  POINT source{0, 0};
  // The constant alpha of 255 leaves the picture's own alpha to decide. AC_SRC_ALPHA expects
  // colours already multiplied by alpha, which is why the layer is filled through
  // CopyPremultiplied.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = GetDC(nullptr);
  UpdateLayeredWindow(hwnd_, screen, &position, &size, layer_->Dc(), &source, 0, &blend, ULW_ALPHA);
  ReleaseDC(nullptr, screen);
}

void TBackForm::CentreOnScreen() {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // The work area need not begin at 0, for instance with the taskbar on the left. From 48 to 1920
  // a window 800 wide would go to 48 + (1872 - 800) / 2 = 584.
  const int x = area.left + (area.right - area.left - window::kWindowWidth) / 2;
  const int y = area.top + (area.bottom - area.top - window::kWindowHeight) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK TBackForm::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DispatchToObject(hwnd, msg, wp, lp, &TBackForm::hwnd_, &TBackForm::Handle);
}

LRESULT TBackForm::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE:
      // The first activation places the main window on the backdrop and shows it.
      if (LOWORD(wp) != WA_INACTIVE && !activated_ && main_ != nullptr) {
        // Set before ShowWindow, since showing the main window changes the activation again; later
        // activations must not move it back.
        activated_ = true;
        RECT r;
        GetWindowRect(hwnd_, &r);
        SetWindowPos(main_, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(main_, SW_SHOW);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd_, &p);
      // Kept in screen coordinates, which stay valid while the window itself moves. The right and
      // middle buttons set it too, but start no drag.
      drag_->origin = p;
      if (main_ != nullptr) SetForegroundWindow(main_);
      if (msg == WM_LBUTTONDOWN) {
        dragging_ = true;
        SetCapture(hwnd_);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      FollowDrag(hwnd_, *drag_, dragging_, msg, wp, lp);
      return 0;
    case WM_SIZE:
      // The main window is minimised and restored with the backdrop, however that happens
      // (the minimise button, the taskbar, a second copy).
      if (wp == SIZE_MINIMIZED) {
        ShowOwnedPopups(hwnd_, FALSE);
      } else if (wp == SIZE_RESTORED && activated_) {
        ShowOwnedPopups(hwnd_, TRUE);
      }
      break;
    case kSecondCopyMessage:
      // A second copy asked for the window.
      if (lp) {
        // Restoring comes first: it sends WM_SIZE, which shows the owned windows again, so the
        // main window can pass the visibility test below.
        if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
        SetForegroundWindow(main_ != nullptr && IsWindowVisible(main_) ? main_ : hwnd_);
      }
      if (wp) FlashWindow(hwnd_, TRUE);
      return 0;
    // Not passed to DefWindowProcW, which would destroy the window; what closing does is left to
    // on_close_.
    case WM_CLOSE:
      if (on_close_) on_close_();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace gui_win

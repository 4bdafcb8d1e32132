#include "gui_win/launcher_main.h"

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>

#include <algorithm>

#include "gui_win/win_text.h"
#include "gui_win/window_class.h"
#include "platform/dispatcher.h"
#include "shell/messages.h"
#include "update/protect_key.h"
#include "window/guarded.h"

namespace gui_win {

using window::Guarded;
namespace {

constexpr wchar_t kClass[] = L"LauncherMainWindow";
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kIdleTimer = 2;
// Often enough that a worker waiting for the window barely notices.
constexpr UINT kIdlePumpMs = 10;

RECT Rect(window::Bounds b) { return RECT{b.left, b.top, b.left + b.width, b.top + b.height}; }

void FillGradient(HDC dc, RECT r, window::Colour from, window::Colour to) {
  TRIVERTEX v[2] = {};
  v[0] = {r.left,
          r.top,
          static_cast<COLOR16>(from.r << 8),
          static_cast<COLOR16>(from.g << 8),
          static_cast<COLOR16>(from.b << 8),
          0};
  v[1] = {r.right,
          r.bottom,
          static_cast<COLOR16>(to.r << 8),
          static_cast<COLOR16>(to.g << 8),
          static_cast<COLOR16>(to.b << 8),
          0};
  GRADIENT_RECT g{0, 1};
  GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
}

}  // namespace

void DragStep(Drag& drag, POINT cursor) {
  const int dx = drag.origin.x - cursor.x;
  const int dy = drag.origin.y - cursor.y;
  if (dx == 0 && dy == 0) return;
  RECT r;
  GetWindowRect(drag.backdrop, &r);
  drag.origin = cursor;
  if (drag.move_to) drag.move_to(r.left - dx, r.top - dy);
}

void FollowDrag(HWND hwnd, Drag& drag, bool& dragging, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEMOVE) {
    if (dragging && (wp & MK_LBUTTON)) {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd, &p);
      DragStep(drag, p);
    }
  } else if (dragging) {
    dragging = false;
    if (msg == WM_LBUTTONUP) ReleaseCapture();
  }
}

const char* TLauncherMain::VerLabHint() { return shell::kVersionTemplate; }

TLauncherMain::TLauncherMain(window::LauncherOperations operations, std::string launcher_dir,
                             const Pixels& backdrop, HWND owner, Drag* drag, Hooks hooks)
    : logic_(std::move(operations), std::move(launcher_dir), *this),
      drag_(drag),
      hooks_(std::move(hooks)),
      status_text_(window::kStatusInitial) {
  RegisterWindowClass(kClass, &TLauncherMain::Proc);
  hwnd_ = CreateWindowExW(WS_EX_LAYERED, kClass, Wide(window::kMainCaption).c_str(),
                          WS_POPUP | WS_CLIPCHILDREN, 0, 0, window::kWindowWidth,
                          window::kWindowHeight, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the main window");
  SetLayeredWindowAttributes(hwnd_, Ref(window::kTransparentColour), 255, LWA_COLORKEY);

  // The window's own drawing: the key colour everywhere but the log panel's picture.
  background_ = std::make_unique<Dib>(window::kWindowWidth, window::kWindowHeight);
  {
    HBRUSH key = CreateSolidBrush(Ref(window::kTransparentColour));
    RECT all{0, 0, window::kWindowWidth, window::kWindowHeight};
    FillRect(background_->Dc(), &all, key);
    DeleteObject(key);
    const window::Bounds b = window::kTxtBackIm;
    Dib picture(b.width, b.height);
    ComposeForColourKey(LoadPicture("log_back"), backdrop, b.left, b.top, picture);
    BitBlt(background_->Dc(), b.left, b.top, b.width, b.height, picture.Dc(), 0, 0, SRCCOPY);
  }
  overlay_ = LoadPicture("progress_overlay");
  if (!overlay_.Empty()) {
    overlay_dib_ = std::make_unique<Dib>(overlay_.width, overlay_.height);
    CopyPremultiplied(overlay_, *overlay_dib_);
  }
  status_font_ = PixelFont(L"Arial", 9, true);
  paint_buffer_ = std::make_unique<Dib>(window::kWindowWidth, window::kWindowHeight);

  log_ = std::make_unique<RichLog>(hwnd_, window::kLog);
  // The window's default font.
  window_font_ = PixelFont(L"Tahoma", 11);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  for (const window::ButtonLayout& layout : window::kButtons) {
    auto button = std::make_unique<PictureButton>(layout, backdrop, hwnd_);
    const window::Button id = layout.id;
    button->OnClick([this, id] { Guarded([&] { logic_.Click(id); }); });
    buttons_[static_cast<size_t>(id)] = std::move(button);
  }
  // Hints: two are shown as tool tips; the others are kept but never shown (the check button's
  // is the pass phrase of the service's protection key).
  Button(window::Button::kRefreshKlan).SetHint(window::kGuildIconsHint);
  Button(window::Button::kHand).SetHint(window::kHandInstallHint);
  Button(window::Button::kR).SetHint(window::kUpdateHint);
  Button(window::Button::kCheck).SetHint(std::string(update::kDefaultProtectPassword));
  if (tooltip_ != nullptr) {
    for (window::Button id : {window::Button::kRefreshKlan, window::Button::kHand}) {
      std::wstring text = Wide(Button(id).Hint());
      TOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = hwnd_;
      tool.uId = reinterpret_cast<UINT_PTR>(Button(id).Hwnd());
      tool.lpszText = text.data();
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  ShowWindow(Button(window::Button::kStop).Hwnd(), SW_HIDE);
  ShowWindow(Button(window::Button::kHand).Hwnd(), SW_HIDE);
  SetTimer(hwnd_, kIdleTimer, kIdlePumpMs, nullptr);
}

TLauncherMain::~TLauncherMain() {
  for (auto& b : buttons_) b.reset();
  log_.reset();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (status_font_ != nullptr) DeleteObject(status_font_);
  if (window_font_ != nullptr) DeleteObject(window_font_);
}

void TLauncherMain::SetButtonEnabled(window::Button button, bool enabled) {
  HWND h = Button(button).Hwnd();
  // A disabled window loses the focus; the button takes it back when it is enabled again, so
  // the keyboard's place survives the operation the button started.
  if (!enabled && GetFocus() == h) refocus_ = h;
  EnableWindow(h, enabled);
  if (enabled && refocus_ == h) {
    refocus_ = nullptr;
    if (GetFocus() == nullptr || GetFocus() == hwnd_) SetFocus(h);
  }
}

void TLauncherMain::SetButtonVisible(window::Button button, bool visible) {
  ShowWindow(Button(button).Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
}

void TLauncherMain::StartTimer1() {
  SetTimer(hwnd_, kTimer1, window::kAutoUpdateDelayMs, nullptr);
  timer1_active_ = true;
}

void TLauncherMain::StopTimer1() {
  KillTimer(hwnd_, kTimer1);
  timer1_active_ = false;
}

void TLauncherMain::Minimize() {
  if (hooks_.minimize) hooks_.minimize();
}

void TLauncherMain::Terminate() {
  if (hooks_.terminate) hooks_.terminate();
}

void TLauncherMain::InvalidateStatus() {
  RECT r = Rect(window::kVerLab);
  InvalidateRect(hwnd_, &r, FALSE);
}

void TLauncherMain::SetStatusText(const std::string& text) {
  status_text_ = text;
  InvalidateStatus();
}

void TLauncherMain::SetStatusVisible(bool visible) {
  status_visible_ = visible;
  InvalidateStatus();
}

void TLauncherMain::SetProgress(int32_t position, int32_t maximum) {
  maximum_ = std::max<int32_t>(maximum, 0);
  position_ = std::clamp<int32_t>(position, 0, maximum_);
  InvalidateStatus();
}

void TLauncherMain::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const RECT& u = ps.rcPaint;
  Dib& buffer = *paint_buffer_;
  BitBlt(buffer.Dc(), u.left, u.top, u.right - u.left, u.bottom - u.top, background_->Dc(), u.left,
         u.top, SRCCOPY);
  // The progress bar, its overlay and the status line over them.
  const RECT bar = Rect(window::kProgr);
  FillGradient(buffer.Dc(), bar, window::kBarBackFrom, window::kBarBackTo);
  if (maximum_ > 0 && position_ > 0) {
    const int filled =
        static_cast<int>(static_cast<int64_t>(bar.right - bar.left) * position_ / maximum_);
    if (filled > 0) {
      FillGradient(buffer.Dc(), RECT{bar.left, bar.top, bar.left + filled, bar.bottom},
                   window::kBarFrom, window::kBarTo);
    }
  }
  if (overlay_dib_) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const window::Bounds o = window::kImage1;
    AlphaBlend(buffer.Dc(), o.left, o.top, o.width, o.height, overlay_dib_->Dc(), 0, 0,
               overlay_dib_->Width(), overlay_dib_->Height(), blend);
  }
  if (status_visible_) {
    RECT label = Rect(window::kVerLab);
    HGDIOBJ old = SelectObject(buffer.Dc(), status_font_);
    SetBkMode(buffer.Dc(), TRANSPARENT);
    SetTextColor(buffer.Dc(), RGB(0, 0, 0));
    const std::wstring text = Wide(status_text_);
    DrawTextW(buffer.Dc(), text.c_str(), static_cast<int>(text.size()), &label,
              DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(buffer.Dc(), old);
  }
  BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, buffer.Dc(), u.left, u.top,
         SRCCOPY);
  EndPaint(hwnd_, &ps);
}

LRESULT CALLBACK TLauncherMain::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DispatchToObject(hwnd, msg, wp, lp, &TLauncherMain::hwnd_, &TLauncherMain::Handle);
}

LRESULT TLauncherMain::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ACTIVATE:
      // The first activation's work runs after the activation itself has finished.
      if (LOWORD(wp) != WA_INACTIVE && !activated_) {
        activated_ = true;
        PostMessageW(hwnd_, kFirstActivateMessage, 0, 0);
      }
      break;
    case kFirstActivateMessage:
      logic_.FormActivate();
      return 0;
    case WM_TIMER:
      if (wp == kTimer1) {
        logic_.Timer1Timer();
      } else if (wp == kIdleTimer) {
        // Workers' calls also run when no wait loop of the core is active; a wait loop inside
        // a call must not start another pump from here.
        static bool pumping = false;
        if (!pumping) {
          pumping = true;
          Guarded([] { platform::PumpMainThread(); });
          pumping = false;
        }
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE && reinterpret_cast<HWND>(lp) == log_->Hwnd()) {
        log_->ScrollToEnd();  // LogChange
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      // The background, the status line, the progress bar and OnlineStat drag the window.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd_, &p);
      drag_->origin = p;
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
    case WM_CLOSE:
      // Closed by any means: the backdrop goes too, which ends the program.
      logic_.FormClose();
      Terminate();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace gui_win

#include "gui_win/picture_button.h"

#include <windowsx.h>

#include "gui_win/win_text.h"
#include "gui_win/window_class.h"

namespace gui_win {
namespace {

constexpr wchar_t kClass[] = L"LauncherPictureButton";

}  // namespace

PictureButton::PictureButton(const window::ButtonLayout& layout, const Pixels& backdrop,
                             HWND parent)
    : layout_(layout) {
  static const char* const kFaceNames[] = {"up", "hot", "disabled", "focused", "down"};
  for (int i = 0; i < 5; ++i) {
    const Pixels face = LoadPicture((std::string(layout.name) + "_" + kFaceNames[i]).c_str());
    if (face.Empty()) continue;
    faces_[i] = std::make_unique<Dib>(layout.bounds.width, layout.bounds.height);
    ComposeForColourKey(face, backdrop, layout.bounds.left, layout.bounds.top, *faces_[i]);
  }
  RegisterWindowClass(kClass, &PictureButton::Proc);
  hwnd_ = CreateWindowExW(0, kClass, Wide(layout.name).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                          layout.bounds.left, layout.bounds.top, layout.bounds.width,
                          layout.bounds.height, parent, nullptr, GetModuleHandleW(nullptr), this);
}

// The parent's destruction also destroys this child, so the handle may already be dead. Clearing
// the pointer first keeps the last messages away from this object.
PictureButton::~PictureButton() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Disabled wins over down, down over hot, and hot over focused. Down needs the cursor inside as
// well, so sliding off while pressed drops the down face. A missing down face falls through to
// hot, not directly to up.
PictureButton::Face PictureButton::CurrentFace() const {
  auto or_up = [this](Face f) { return faces_[static_cast<int>(f)] ? f : Face::kUp; };
  if (!IsWindowEnabled(hwnd_)) return or_up(Face::kDisabled);
  if (pressed_ && hot_ && faces_[static_cast<int>(Face::kDown)]) return Face::kDown;
  if (hot_) return or_up(Face::kHot);
  if (focused_) return or_up(Face::kFocused);
  return Face::kUp;
}

void PictureButton::Click() {
  // A hidden or disabled button does not click.
  if (!IsWindowEnabled(hwnd_) || !(GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE)) return;
  if (on_click_) on_click_();
}

void PictureButton::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const Dib* face = faces_[static_cast<int>(CurrentFace())].get();
  // Even the up face can be missing; then nothing is drawn, but BeginPaint and EndPaint still
  // validate the area.
  if (face != nullptr) BitBlt(dc, 0, 0, face->Width(), face->Height(), face->Dc(), 0, 0, SRCCOPY);
  EndPaint(hwnd_, &ps);
}

LRESULT CALLBACK PictureButton::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DispatchToObject(hwnd, msg, wp, lp, &PictureButton::hwnd_, &PictureButton::Handle, false);
}

LRESULT PictureButton::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, layout_.hand_cursor ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_MOUSEMOVE: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT r;
      GetClientRect(hwnd_, &r);
      // While the button holds the capture, moves from outside arrive too, so the position has to
      // be tested. Repainting only on a change avoids a redraw for every move.
      const bool inside = PtInRect(&r, p);
      if (inside != hot_) {
        hot_ = inside;
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      if (inside) {
        // A leave request is used up once WM_MOUSELEAVE arrives, so moves inside the button keep
        // renewing it.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        TrackMouseEvent(&track);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      hot_ = false;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      pressed_ = true;
      // The capture brings the release here even when it happens outside the button.
      SetCapture(hwnd_);
      SetFocus(hwnd_);
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // Saved first, because ReleaseCapture sends WM_CAPTURECHANGED at once and that handler
      // clears pressed_. A release outside the button, or without a press here, does not click.
      const bool was_pressed = pressed_;
      pressed_ = false;
      ReleaseCapture();
      InvalidateRect(hwnd_, nullptr, FALSE);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT r;
      GetClientRect(hwnd_, &r);
      if (was_pressed && PtInRect(&r, p)) Click();
      return 0;
    }
    // Also reached when another window takes the capture; the press is then dropped without a
    // click.
    case WM_CAPTURECHANGED:
      pressed_ = false;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_KEYUP:
      // Acting on the release means that a held key, which repeats only its key-down, clicks once.
      if (wp == VK_SPACE || wp == VK_RETURN) Click();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_BUTTON;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = msg == WM_SETFOCUS;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_ENABLE:
      // A disabled window gets no mouse input that would clear these flags, so they would still be
      // set when it is enabled again.
      if (!wp) hot_ = pressed_ = false;
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace gui_win

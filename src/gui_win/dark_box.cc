/*
 * Runs a modal message box drawn in the launcher's colours, and supplies the brush and button
 * drawing for other dialogs. DarkMessageBox turns the flags into a row of buttons and a cancel
 * answer, then has a DarkBox create its window and run a nested message loop. The window's
 * handlers only record an answer through Finish, which ends that loop; Run then destroys the
 * window and returns the answer. A DarkBox serves one box and lives on the caller's stack.
 */
#include "gui_win/dark_box.h"

#include <algorithm>
#include <vector>

#include "gui_win/win_text.h"
#include "gui_win/window_class.h"
#include "shell/shell_texts.h"

namespace gui_win {
namespace {

constexpr wchar_t kClass[] = L"LauncherMessageBox";
constexpr int kTextWidth = 360;
constexpr int kMinTextHeight = 40;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 10;

struct ButtonSpec {
  int id;
  std::wstring caption;
};

class DarkBox {
 public:
  // The cancel result answers Escape and the close box, and also stands in when the window cannot
  // be created or the loop ends without an answer.
  DarkBox(std::wstring text, int cancel_result) : text_(std::move(text)), cancel_(cancel_result) {}
  ~DarkBox() {
    // Run has normally destroyed the window and cleared the handle by now. The font goes last,
    // since the buttons use it as long as they exist.
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    if (font_ != nullptr) DeleteObject(font_);
  }

  void Create(HWND owner, const std::wstring& caption, const std::vector<ButtonSpec>& buttons,
              bool topmost) {
    RegisterWindowClass(kClass, &DarkBox::Proc);
    font_ = PixelFont(L"Tahoma", 13);
    // The text's height at the box's width, at least two lines' worth of room.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_);
    RECT measure{0, 0, kTextWidth, 0};
    // DT_CALCRECT draws nothing and only extends the rectangle's bottom, so the box's font must be
    // selected first.
    DrawTextW(dc, text_.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int text_height = static_cast<int>(measure.bottom - measure.top);
    // A text 16 pixels high gets an area of 40. The client height is then 20 + 40 + 20 + 26 + 20 =
    // 126, and the text starts at 20 + (40 - 16) / 2 = 32.
    const int area = std::max(text_height, kMinTextHeight);
    const int width = kTextWidth + 2 * kMargin;
    const int height = kMargin + area + kMargin + kButtonHeight + kMargin;
    // Centred in the room above the buttons.
    const int top = kMargin + (area - text_height) / 2;
    text_rect_ = RECT{kMargin, top, kMargin + kTextWidth, top + text_height};

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD ex_style =
        WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (topmost ? WS_EX_TOPMOST : 0);
    RECT r{0, 0, width, height};
    // The sizes so far are for the client area; the caption and frame are added here.
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
    const int outer_w = r.right - r.left, outer_h = r.bottom - r.top;
    RECT over{};
    if (owner == nullptr || !GetWindowRect(owner, &over)) {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    }
    const int x = over.left + (over.right - over.left - outer_w) / 2;
    const int y = over.top + (over.bottom - over.top - outer_h) / 2;
    hwnd_ = CreateWindowExW(ex_style, kClass, caption.c_str(), style, x, y, outer_w, outer_h, owner,
                            nullptr, GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) return;
    // Two buttons take 2 * 96 + 10 = 202 of the 400 pixels, so they start at 99 and 205; a single
    // one starts at 152.
    const int row = static_cast<int>(buttons.size()) * kButtonWidth +
                    (static_cast<int>(buttons.size()) - 1) * kButtonGap;
    int left = (width - row) / 2;
    for (const ButtonSpec& b : buttons) {
      HWND h = CreateWindowExW(
          0, L"BUTTON", b.caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, left,
          height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, hwnd_,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), GetModuleHandleW(nullptr), nullptr);
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
      // The order of the list is the Tab order as well, and its first entry gets the focus in Run.
      if (first_ == nullptr) first_ = h;
      left += kButtonWidth + kButtonGap;
    }
  }

  int Run(HWND owner, const std::function<void(HWND)>& shown) {
    if (hwnd_ == nullptr) return cancel_;
    // Only an owner that was enabled is disabled and later enabled again, so one already held by
    // another modal window stays held.
    const bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
    if (owner_enabled) EnableWindow(owner, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(first_);
    // The callback may handle messages itself and so finish the box; the loop then tests done_
    // before it waits for anything.
    if (shown) shown(hwnd_);
    MSG msg;
    while (!done_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      // WM_QUIT has been taken off the queue by this call, so it is posted again; without that the
      // outer loop would keep running.
      if (got == 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
        break;
      }
      if (got == -1) break;
      // This gives the box its Tab, Enter and Escape handling: it asks the window for DM_GETDEFID
      // and sends WM_COMMAND.
      if (!IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    // The owner first, so that it gets the activation back when the box goes.
    if (owner_enabled) EnableWindow(owner, TRUE);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return done_ ? result_ : cancel_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DispatchToObject(hwnd, msg, wp, lp, &DarkBox::hwnd_, &DarkBox::Handle, false);
  }

  // The window is left alone here, because a handler of that very window is still running; Run
  // destroys it once the loop has ended.
  void Finish(int result) {
    result_ = result;
    done_ = true;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, DialogBrush());
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kDialogText);
    RECT r = text_rect_;
    // The font, word break and prefix flags must match the measurement in Create, or the lines
    // could break differently and no longer fit text_rect_.
    DrawTextW(dc, text_.c_str(), -1, &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd_, &ps);
  }

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_PAINT:
        Paint();
        return 0;
      case WM_ERASEBKGND:
        // Reported as erased, since Paint fills the whole client area itself; erasing as well
        // would make it flicker.
        return 1;
      case WM_DRAWITEM:
        DrawDialogButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        return TRUE;
      case DM_GETDEFID: {
        // Enter presses the focused button.
        const int id = GetDlgCtrlID(GetFocus());
        // An id counts only if the focus is on a button of this box; 0 reports that there is no
        // default button.
        return id > 0 && GetParent(GetFocus()) == hwnd_ ? MAKELRESULT(id, DC_HASDEFID) : 0;
      }
      case WM_COMMAND: {
        const int id = LOWORD(wp);
        // Escape arrives as IDCANCEL even if the box has no such button, so it is translated: IDNO
        // for a Yes/No box, IDOK when OK stands alone.
        if (id == IDCANCEL) {
          Finish(cancel_);  // Escape
        } else if (id == IDOK || id == IDYES || id == IDNO) {
          Finish(id);
        }
        return 0;
      }
      case WM_CLOSE:
        Finish(cancel_);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  HWND first_ = nullptr;
  HFONT font_ = nullptr;
  std::wstring text_;
  RECT text_rect_{};
  int cancel_;
  int result_ = 0;
  bool done_ = false;
};

}  // namespace

HBRUSH DialogBrush() {
  // Shared by its users, so a caller must not delete it.
  static const HBRUSH brush = CreateSolidBrush(kDialogBack);
  return brush;
}

void DrawDialogButton(const DRAWITEMSTRUCT& item) {
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  // A pressed button takes the background's colour and so looks sunk in.
  HBRUSH face = CreateSolidBrush(pressed ? kDialogBack : kDialogButton);
  FillRect(item.hDC, &item.rcItem, face);
  DeleteObject(face);
  // The focused button is framed in the highlight colour, twice as thick.
  HBRUSH edge = CreateSolidBrush(focused ? kDialogFocus : kDialogEdge);
  RECT frame = item.rcItem;
  FrameRect(item.hDC, &frame, edge);
  if (focused) {
    InflateRect(&frame, -1, -1);
    FrameRect(item.hDC, &frame, edge);
  }
  DeleteObject(edge);
  const std::wstring caption = WindowText(item.hwndItem);
  RECT text = item.rcItem;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, disabled ? kDialogDisabledText : kDialogButtonText);
  // "&" marks the Alt key's letter, underlined only while Alt is held.
  DrawTextW(item.hDC, caption.c_str(), -1, &text,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE |
                ((item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0));
}

int DarkMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags,
                   const std::function<void(HWND)>& shown) {
  std::vector<ButtonSpec> buttons;
  int cancel = IDOK;
  // The mask drops the icon and topmost bits. A type without a case of its own gets the single OK
  // button.
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{IDOK, Wide(shell::kOkButton)}, {IDCANCEL, Wide(shell::kCancelButton)}};
      cancel = IDCANCEL;
      break;
    case MB_YESNO:
      buttons = {{IDYES, Wide(shell::kYesButton)}, {IDNO, Wide(shell::kNoButton)}};
      cancel = IDNO;
      break;
    default:
      buttons = {{IDOK, Wide(shell::kOkButton)}};
      break;
  }
  DarkBox box(text, cancel);
  box.Create(owner, caption, buttons, (flags & MB_TOPMOST) != 0);
  return box.Run(owner, shown);
}

}  // namespace gui_win

/*
 * Shows a shell::RetryDialog model as a modal window and returns whether its result was Yes. The
 * form holds no decisions: clicks and timer ticks go to the model, then AfterEvent copies the
 * model's state into the controls and sets the next timer. The model closing is what ends the loop
 * in Run. The window is created hidden with the form and only hidden again after a run, and model_
 * is set only while Run is active.
 */
#include "gui_win/error_form.h"

#include <uxtheme.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "gui_win/dark_box.h"
#include "gui_win/win_text.h"
#include "gui_win/window_class.h"
#include "shell/retry_dialog.h"
#include "window/guarded.h"
#include "window/layout.h"

namespace gui_win {

using window::Guarded;
namespace {

constexpr wchar_t kClass[] = L"LauncherErrorForm";
constexpr UINT_PTR kTimer1 = 1;
// How often the dialog looks at the model at least, so that a clock that jumps is noticed soon.
constexpr int64_t kMaxPollMs = 250;

// The two answers share their values with IDOK and IDCANCEL, so the Escape key, which
// IsDialogMessageW reports as IDCANCEL, takes the same path as a click on No.
enum ControlId : int { kYes = IDOK, kNo = IDCANCEL, kSel = 101, kTimeout = 102, kOther = 103 };

}  // namespace

TErrorForm::TErrorForm(HWND owner) : owner_(owner) {
  RegisterWindowClass(kClass, &TErrorForm::Proc, DialogBrush());
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r{0, 0, window::kRetryWidth, window::kRetryHeight};
  AdjustWindowRectEx(&r, style, FALSE, ex_style);
  hwnd_ = CreateWindowExW(ex_style, kClass, Wide(shell::kRetryCaption).c_str(), style, 0, 0,
                          r.right - r.left, r.bottom - r.top, owner, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the retry dialog");
  font_ = PixelFont(L"Tahoma", 11);
  // Each control is a child placed by its layout bounds in client coordinates. The id travels in
  // the menu parameter and comes back in WM_COMMAND.
  auto control = [this](const wchar_t* cls, const char* text, DWORD style, window::Bounds b,
                        int id) {
    HWND h = CreateWindowExW(0, cls, Wide(text).c_str(), WS_CHILD | style, b.left, b.top, b.width,
                             b.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return h;
  };
  ErrorLabel_ =
      control(L"STATIC", "", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, window::kErrorLabel, -1);
  TimeoutCheck_ =
      control(L"BUTTON", shell::TimeoutCheckCaption().c_str(),
              WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, window::kTimeoutCheck, kTimeout);
  // Created without WS_VISIBLE, as is the server button below; Refresh shows them when the model
  // says so.
  OtherServCheck_ = control(L"BUTTON", shell::kOtherServCheckCaption, WS_TABSTOP | BS_AUTOCHECKBOX,
                            window::kOtherServCheck, kOther);
  // Drawn in the dialogs' dark colours (WM_DRAWITEM); the boxes without the visual style, whose
  // text colour would ignore WM_CTLCOLORSTATIC's.
  SelServer_ = control(L"BUTTON", "", WS_TABSTOP | BS_OWNERDRAW, window::kSelServer, kSel);
  YesBut_ = control(L"BUTTON", shell::kRetryHint, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                    window::kYesBut, kYes);
  NoBut_ = control(L"BUTTON", shell::kCancelCaption, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   window::kNoBut, kNo);
  SetWindowTheme(TimeoutCheck_, L"", L"");
  SetWindowTheme(OtherServCheck_, L"", L"");
  SendMessageW(TimeoutCheck_, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(OtherServCheck_, BM_SETCHECK, BST_CHECKED, 0);
}

TErrorForm::~TErrorForm() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Detached first, so that the messages of the destruction find no pointer to this object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

// The model is borrowed for the length of the call. If it is closed already, the window is not
// shown and its result is returned at once.
bool TErrorForm::Run(shell::RetryDialog& model) {
  model_ = &model;
  Refresh();
  if (!model.Closed()) {
    // Centred on the screen, modal: the launcher's windows take no input meanwhile.
    RECT r;
    GetWindowRect(hwnd_, &r);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(hwnd_, HWND_TOP, area.left + (area.right - area.left - (r.right - r.left)) / 2,
                 area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE);
    // Modal for the whole launcher: its other windows take no input meanwhile.
    struct Disabled {
      HWND self;
      std::vector<HWND> windows;
    } disabled{hwnd_, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) -> BOOL {
          auto* d = reinterpret_cast<Disabled*>(lp);
          // Only windows that are visible and enabled are noted, so the loop after the dialog does
          // not enable one that was disabled for another reason.
          if (w != d->self && IsWindowVisible(w) && IsWindowEnabled(w)) d->windows.push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    for (HWND w : disabled.windows) EnableWindow(w, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(YesBut_);
    ArmTimer();
    MSG msg;
    while (!model.Closed()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      // Leaving through WM_QUIT or an error skips the normal closing, so No is recorded before the
      // result is read.
      if (got == 0 || got == -1) {
        // The program is ending: give up, and leave the quit for the outer loop.
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        Guarded([&] { model.NoButClick(); });
        break;
      }
      if (!IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    // AfterEvent stops the timer when the model closes; this also covers leaving the loop on
    // WM_QUIT.
    KillTimer(hwnd_, kTimer1);
    // Enabled before the dialog is hidden, since a disabled window cannot take the activation and
    // it could go to another program.
    for (HWND w : disabled.windows) EnableWindow(w, TRUE);
    ShowWindow(hwnd_, SW_HIDE);
    if (owner_ != nullptr && IsWindowVisible(owner_)) SetActiveWindow(owner_);
  }
  const bool yes = model.ModalResult() == shell::RetryDialog::Result::kYes;
  // From here on the handlers ignore late events, as they test this pointer first.
  model_ = nullptr;
  return yes;
}

void TErrorForm::PollModel() {
  // KillTimer does not remove a WM_TIMER that is already queued, so a tick can still arrive after
  // the run.
  if (model_ == nullptr) return;
  Guarded([&] { model_->Poll(); });
  AfterEvent();
}

// Copies everything the model shows, so no handler has to know what its event changed. model_ must
// be set: Run does so, and AfterEvent checks it.
void TErrorForm::Refresh() {
  const shell::RetryDialog& m = *model_;
  const std::wstring label = DisplayText(m.ErrorLabel());
  SetWindowTextW(ErrorLabel_, label.c_str());
  CentreLabel(label);
  SetWindowTextW(SelServer_, Wide(m.SelServerCaption()).c_str());
  // SW_SHOWNA shows the control without activating it, so a poll does not disturb the focus.
  ShowWindow(SelServer_, m.SelServerVisible() ? SW_SHOWNA : SW_HIDE);
  ShowWindow(OtherServCheck_, m.OtherServVisible() ? SW_SHOWNA : SW_HIDE);
  SendMessageW(TimeoutCheck_, BM_SETCHECK, m.TimeoutChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(OtherServCheck_, BM_SETCHECK, m.OtherServChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
  const std::wstring caption = Wide(m.YesButCaption());
  // Set only on a change, because this runs at every poll and rewriting the same text would redraw
  // the button each time.
  if (WindowText(YesBut_) != caption) SetWindowTextW(YesBut_, caption.c_str());
}

void TErrorForm::CentreLabel(const std::wstring& text) {
  // The label as high as its text and centred in its place, so the text stands in the middle of
  // the room above the boxes as in the Qt dialog.
  const window::Bounds& b = window::kErrorLabel;
  HDC dc = GetDC(ErrorLabel_);
  HGDIOBJ old = SelectObject(dc, font_);
  RECT r{0, 0, b.width, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(ErrorLabel_, dc);
  // In a place 60 pixels high, a text of 26 would move down (60 - 26) / 2 = 17. A text taller than
  // the place is limited to its height and stays at the top.
  const int height = std::min(static_cast<int>(r.bottom - r.top), b.height);
  SetWindowPos(ErrorLabel_, nullptr, b.left, b.top + (b.height - height) / 2, b.width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The label may have moved or shrunk, so the ground it leaves must be painted again;
  // WS_CLIPCHILDREN keeps that off the controls.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Has to follow each event given to the model. Refreshing comes before the test for closing, so
// the controls match the model's last state too.
void TErrorForm::AfterEvent() {
  if (model_ == nullptr) return;
  Refresh();
  if (model_->Closed()) {
    KillTimer(hwnd_, kTimer1);
    return;
  }
  ArmTimer();
}

void TErrorForm::ArmTimer() {
  const int64_t wait = model_->MsUntilNextTick();
  // A negative wait means that no tick is due, so the timer is stopped.
  if (wait < 0) {
    KillTimer(hwnd_, kTimer1);
    return;
  }
  // A wait of 0 becomes 1, 120 stays 120 and 1000 becomes 250. Reusing the id replaces the running
  // timer instead of adding another.
  SetTimer(hwnd_, kTimer1, static_cast<UINT>(std::clamp<int64_t>(wait, 1, kMaxPollMs)), nullptr);
}

LRESULT CALLBACK TErrorForm::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DispatchToObject(hwnd, msg, wp, lp, &TErrorForm::hwnd_, &TErrorForm::Handle);
}

LRESULT TErrorForm::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimer1) PollModel();
      return 0;
    case WM_COMMAND: {
      if (model_ == nullptr || model_->Closed()) return 0;
      const int id = LOWORD(wp);
      // An automatic check box has changed its tick before it notifies, so this reads the new
      // state. Only the two boxes are asked, since a command from the keyboard need not name a
      // control in lp.
      const bool checked =
          id == kTimeout || id == kOther
              ? SendMessageW(reinterpret_cast<HWND>(lp), BM_GETCHECK, 0, 0) == BST_CHECKED
              : false;
      switch (id) {
        case kYes:
          model_->YesButClick();
          break;
        case kNo:
          model_->NoButClick();
          break;
        case kSel:
          model_->SelServerClick();
          break;
        // A click on either box sets its tick and starts the countdown again.
        case kTimeout:
          model_->SetTimeoutChecked(checked);
          break;
        case kOther:
          model_->SetOtherServChecked(checked);
          break;
        default:
          return 0;
      }
      AfterEvent();
      return 0;
    }
    // Colours the label and the check boxes. The system does not delete the returned brush, so the
    // shared one can be used.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, kDialogText);
      SetBkColor(dc, kDialogBack);
      return reinterpret_cast<LRESULT>(DialogBrush());
    }
    case WM_DRAWITEM:
      DrawDialogButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case DM_GETDEFID: {
      // Enter presses the focused button; on a box, the retry button.
      const int focused = GetDlgCtrlID(GetFocus());
      return MAKELRESULT(focused == kNo || focused == kSel ? focused : kYes, DC_HASDEFID);
    }
    case WM_CLOSE:
      // The close box: No.
      if (model_ != nullptr && !model_->Closed()) {
        model_->NoButClick();
        AfterEvent();
      }
      // DefWindowProcW would destroy the window here, and the form needs it until its destructor.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace gui_win

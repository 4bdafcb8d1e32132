#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace gui_win {

// The colours of the launcher's dialogs, the Qt window's palette: window, text, button, button
// text, focus.
inline constexpr COLORREF kDialogBack = RGB(38, 29, 21);
inline constexpr COLORREF kDialogText = RGB(240, 226, 200);
inline constexpr COLORREF kDialogButton = RGB(70, 50, 28);
inline constexpr COLORREF kDialogButtonText = RGB(255, 231, 163);
inline constexpr COLORREF kDialogFocus = RGB(222, 171, 0);
inline constexpr COLORREF kDialogEdge = RGB(110, 82, 44);
inline constexpr COLORREF kDialogDisabledText = RGB(130, 116, 96);

// The dark brush of the dialogs' background (made once, kept for the program's life).
HBRUSH DialogBrush();

// Draws an owner-drawn push button (BS_OWNERDRAW) of a dialog in these colours (WM_DRAWITEM).
void DrawDialogButton(const DRAWITEMSTRUCT& item);

// The launcher's message box, drawn as the window's dialogs are: dark, the text centred, buttons
// with Russian captions: "ОК" (MB_OK), "ОК" and "Отмена" (MB_OKCANCEL) or "Да" and "Нет"
// (MB_YESNO) in `flags`; MB_TOPMOST keeps it above other windows. Modal over `owner` (may be
// null). The first button has the focus; Tab moves it, Enter and Space press the focused
// button, Escape and the close box answer Cancel or No (OK where it is the only button).
// Returns IDOK, IDCANCEL, IDYES or IDNO. `shown`, when given, is called with the box's window
// once it is on screen and before it takes input (tests answer through it).
int DarkMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags,
                   const std::function<void(HWND)>& shown = {});

}  // namespace gui_win

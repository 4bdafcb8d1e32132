#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace gui_win {

// The core's strings are UTF-8; the Win32 API's are UTF-16.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A message as a box or label shows it: the core's "\r\n", a stray "\n\r" and a lone "\n" as
// one line break ("\r\n").
std::wstring DisplayText(std::string_view utf8);

// A font of the given character height in pixels.
HFONT PixelFont(const wchar_t* family, int pixels, bool bold = false);

// The text of a window.
std::wstring WindowText(HWND hwnd);

}  // namespace gui_win

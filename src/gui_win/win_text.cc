/*
 * Both converters ask the API for the length first, then fill a string of exactly that size.
 * DisplayText works on the UTF-16 result of Wide.
 */
#include "gui_win/win_text.h"

#include <vector>

namespace gui_win {

std::wstring Wide(std::string_view utf8) {
  // The API treats a zero length as an error, so empty input returns early.
  if (utf8.empty()) return {};
  // The explicit length keeps a terminator out of n. With flags 0, malformed bytes become U+FFFD
  // instead of failing the call.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring DisplayText(std::string_view utf8) {
  const std::wstring in = Wide(utf8);
  std::wstring out;
  out.reserve(in.size() + 8);
  for (size_t i = 0; i < in.size(); ++i) {
    const wchar_t c = in[i];
    // "\r\n\r\n" is consumed as two pairs and gives two breaks; "\n\n" also gives two, because
    // equal characters never pair.
    if (c == L'\r' || c == L'\n') {
      // A pair of different break characters is one break.
      if (i + 1 < in.size() && (in[i + 1] == L'\r' || in[i + 1] == L'\n') && in[i + 1] != c) ++i;
      out += L"\r\n";
      continue;
    }
    out += c;
  }
  return out;
}

// The caller owns the font and frees it with DeleteObject.
HFONT PixelFont(const wchar_t* family, int pixels, bool bold) {
  LOGFONTW lf{};
  lf.lfHeight = -pixels;  // negative: the character height, without the internal leading
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, family, LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

std::wstring WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
  // The reported length can exceed the real text, so the result ends at the terminator, not at n.
  GetWindowTextW(hwnd, buffer.data(), n + 1);
  return std::wstring(buffer.data());
}

}  // namespace gui_win

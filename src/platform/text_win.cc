/*
 * Converts between UTF-8, UTF-16 and code page 936, and folds case, by handing UTF-16 text to
 * Win32 calls. The code page and lower-casing functions return early for pure ASCII; other input
 * is converted with a call that measures the result, then a second one that fills a buffer of that
 * size. Nothing is kept between calls.
 */
#include "platform/error.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace platform {
namespace {

constexpr UINT kCp936 = 936;

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// wchar_t is 16 bits on Windows, so copying unit by unit leaves surrogate pairs intact.
std::wstring AsWide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

// The system's own conversions: Windows is the reference for what these produce.

std::string Cp936ToUtf8(std::string_view bytes) {
  // ASCII bytes mean the same in both encodings. This also catches empty input, for which
  // MultiByteToWideChar would fail.
  if (IsAscii(bytes)) return std::string(bytes);
  const int size = static_cast<int>(bytes.size());
  // The explicit length keeps a terminator out of the count: the two bytes D6 D0 give n = 1. Both
  // calls need the same flags and input, or the buffer size no longer fits.
  int n = MultiByteToWideChar(kCp936, 0, bytes.data(), size, nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(kCp936, 0, bytes.data(), size, w.data(), n);
  return win::Utf8(w);
}

std::string Utf8ToCp936(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::wstring w = win::Wide(text);
  const int size = static_cast<int>(w.size());
  // No best-fit look-alikes (a soft hyphen as "-"): what the table lacks becomes "?".
  constexpr DWORD kFlags = WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(kCp936, kFlags, w.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(kCp936, kFlags, w.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string LowerCase(std::string_view text) {
  // Names are nearly always ASCII: those are lowered here, without a round trip through UTF-16.
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::wstring w = win::Wide(text);
  // LCMapStringEx does not accept a source length of zero.
  if (w.empty()) return {};
  const int size = static_cast<int>(w.size());
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), size, nullptr, 0, nullptr,
                        nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n > 0)
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), size, out.data(), n, nullptr,
                  nullptr, 0);
  return win::Utf8(out);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::wstring w = win::Wide(text);
  return std::u16string(w.begin(), w.end());
}

std::string Utf16ToUtf8(std::u16string_view text) { return win::Utf8(AsWide(text)); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::wstring wa = win::Wide(a);
  std::wstring wb = win::Wide(b);
  // A failed comparison returns 0, which differs from CSTR_EQUAL, so failure reads as "not equal".
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform

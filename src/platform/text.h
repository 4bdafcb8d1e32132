#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text inside the program is UTF-8. Archive tables hold code page 936 bytes; the log file and a
// settings file may be UTF-16LE.

// Code page 936 bytes to UTF-8, exactly as Windows decodes them: a lead byte with a trail byte
// that does not form a character becomes one "?" for the pair; a lead byte at the very end
// becomes "?".
std::string Cp936ToUtf8(std::string_view bytes);

// UTF-8 to code page 936, exactly as Windows encodes: a character without an equivalent becomes
// the code page's default character "?", one per UTF-16 code unit (so two for a character
// outside the BMP). Invalid UTF-8 bytes become "?" as well.
std::string Utf8ToCp936(std::string_view text);

// Full Unicode lower-casing (locale independent).
std::string LowerCase(std::string_view text);

// ASCII-only lower- and upper-casing, for protocol words and hexadecimal digests.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when `a` and `b` are equal without regard to case (full case folding).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform

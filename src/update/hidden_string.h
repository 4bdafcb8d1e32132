#pragma once

#include <string>
#include <string_view>

namespace update {

// The fixed key of the inner layer of scrambled texts. A format constant, not a secret: every
// scrambled text in the program was made with it.
inline constexpr std::string_view kHiddenStringKey = "q7Vw2LpXe9RzK4m";

// Outer layer: every pair of hexadecimal digits is the code of one character (returned as one
// byte). A final single digit is ignored; an invalid pair raises platform::Error.
std::string HexToChars(std::string_view text);

// Inner layer: every pair of hexadecimal digits is one byte (32 when the pair is not valid
// hexadecimal), XOR-ed with key byte (i mod key length) when the key is not empty. A final
// single digit is ignored.
std::string HexXorToBytes(std::string_view text, std::string_view key);

// The plain (UTF-8) text of a scrambled text; raises platform::Error on an invalid outer pair.
std::string DecodeHiddenString(std::string_view text);

// The scrambled form of `plain` that DecodeHiddenString turns back into it (upper-case digits).
std::string EncodeHiddenString(std::string_view plain);

}  // namespace update

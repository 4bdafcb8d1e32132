#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
std::string Base64Encode(std::string_view bytes);

// Decodes RFC 4648 Base64. Padding may be omitted; anything else that is not the alphabet
// (blanks, line breaks, "=" before the end, a lone final character) gives nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace update

#pragma once

#include <string>
#include <string_view>

namespace update {

// SHA-256 of `data` as 64 upper-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace update

#pragma once

#include <string>
#include <string_view>

namespace update {

// SHA-256 of `data` as 64 upper-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// The same of a whole file, read in pieces (a large file costs no memory). Raises
// platform::Error when it cannot be read.
std::string Sha256FileHex(const std::string& path);

}  // namespace update

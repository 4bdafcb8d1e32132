#pragma once

#include <string>
#include <string_view>

namespace update {

// SHA-256 of `data` as 64 upper-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// True when `text` is 64 hexadecimal digits of either case (a digest as documents write it).
bool IsSha256Hex(std::string_view text);
// SHA-256 of the file at program path `path`, read in pieces (a file of any size takes little
// memory). Raises platform::Error when it cannot be read.
std::string Sha256FileHex(std::string_view path);

}  // namespace update

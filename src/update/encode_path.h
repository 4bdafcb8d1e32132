#pragma once

#include <string>
#include <string_view>

namespace update {

// The update server's name for a client path (UTF-8, normally lower case): the path is split at
// `separator`, each part becomes the Base64 of its UTF-16LE bytes with "/" replaced by "~", and the
// parts are joined with backslashes. A path with an empty part (two separators in a row, or one
// at the start or end) cannot be named and raises platform::Error.
std::string EncodePath(std::string_view path, char separator = '\\');

}  // namespace update

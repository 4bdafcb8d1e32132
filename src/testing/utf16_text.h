#pragma once

#include <string>

#include "platform/text.h"

namespace testing_util {

// UTF-16LE bytes (launcher.log's encoding) as UTF-8; an odd last byte is ignored.
inline std::string FromUtf16Le(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return platform::Utf16ToUtf8(units);
}

}  // namespace testing_util

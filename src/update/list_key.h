#pragma once

#include <string>
#include <string_view>

#include "pck/format.h"
#include "platform/error.h"

namespace update {

// Raised when Level + Key1 of a key record leaves the 32-bit range.
class ListKeyOverflow : public platform::Error {
 public:
  ListKeyOverflow() : platform::Error("Arithmetic overflow") {}
};

// The 32-character list key of a key record: the upper-case hexadecimal MD5 of the decimal text
// of Level + Key1 (32-bit, ListKeyOverflow above it) + Key2 + OffsetKey + TailSize + spare.
std::string DeriveListKey(const pck::ProtectKeyRec& key);

// data[i] ^= key[i mod key length]; nothing happens when either is empty.
void XorWithKey(std::string& data, std::string_view key);

}  // namespace update

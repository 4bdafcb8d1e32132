/*
 * Turns a key record into the text key of a list file and applies it by XOR, where a second pass
 * with the same key restores the data.
 */
#include "update/list_key.h"

#include <cstdint>

#include "update/md5.h"

namespace update {

std::string DeriveListKey(const pck::ProtectKeyRec& key) {
  const uint64_t a = uint64_t(key.Level) + uint64_t(key.Key1);
  if (a > UINT32_MAX) throw ListKeyOverflow();
  // `a` is 64 bits wide, so every addition here is too.
  const uint64_t sum = a + key.Key2 + key.OffsetKey + key.TailSize + key.spare;
  return Md5Hex(std::to_string(sum));
}

void XorWithKey(std::string& data, std::string_view key) {
  if (key.empty()) return;
  const size_t n = key.size();
  for (size_t i = 0; i < data.size(); ++i) data[i] ^= key[i % n];
}

}  // namespace update

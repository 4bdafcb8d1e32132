// Feeds arbitrary text to the published key value decoder: nothing may crash, and a value that
// decodes must carry a level of at most 6 and encode back to a value giving the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/list_key.h"
#include "update/protect_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the password length, so empty and long passwords are covered too.
  size_t split = size == 0 ? 0 : 1 + data[0] % 8;
  if (split > size) split = size;
  std::string_view password = text.substr(size == 0 ? 0 : 1, split == 0 ? 0 : split - 1);
  std::string_view value = text.substr(split);
  pck::ProtectKeyRec rec;
  if (!update::DecodeProtectKey(value, password, rec)) return 0;
  if (rec.Level > update::kMaxProtectLevel) __builtin_trap();
  pck::ProtectKeyRec again;
  if (!update::DecodeProtectKey(update::EncodeProtectKey(rec, password), password, again) ||
      !(again == rec)) {
    __builtin_trap();
  }
  try {
    update::DeriveListKey(rec);
  } catch (const update::ListKeyOverflow&) {
  }
  return 0;
}

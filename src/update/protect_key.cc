/*
 * Converts a key record to and from its published text. Encoding serialises, XORs, then applies
 * Base64 and the prefix; decoding undoes these steps in reverse order and finally asks the record
 * itself whether it is usable.
 */
#include "update/protect_key.h"

#include <cstdint>

#include "update/base64.h"

namespace update {
namespace {

void XorPassword(uint8_t* bytes, std::string_view password) {
  // An empty password leaves the bytes as they are instead of dividing by its length.
  if (password.empty()) return;
  for (int i = 0; i < pck::ProtectKeyRec::kSize; ++i) {
    // XOR is its own inverse, so the same loop serves both directions. With "pw1", byte 3 uses 'p'
    // again.
    bytes[i] ^= static_cast<uint8_t>(password[size_t(i) % password.size()]);
  }
}

}  // namespace

bool DecodeProtectKey(std::string_view value, std::string_view password,
                      pck::ProtectKeyRec& record) {
  if (value.size() < 10) return false;
  if (value.substr(0, kProtectKeyPrefix.size()) != kProtectKeyPrefix) return false;
  std::optional<std::string> bytes = Base64Decode(value.substr(kProtectKeyPrefix.size()));
  // Longer data is accepted, but only the first kSize bytes are copied below.
  if (!bytes || bytes->size() < size_t(pck::ProtectKeyRec::kSize)) return false;
  uint8_t raw[pck::ProtectKeyRec::kSize];
  for (int i = 0; i < pck::ProtectKeyRec::kSize; ++i) raw[i] = static_cast<uint8_t>((*bytes)[i]);
  XorPassword(raw, password);
  record = pck::ProtectKeyRec::DecodeFrom(raw);
  return record.Problem().empty();
}

std::string EncodeProtectKey(const pck::ProtectKeyRec& record, std::string_view password) {
  uint8_t raw[pck::ProtectKeyRec::kSize];
  record.EncodeTo(raw);
  XorPassword(raw, password);
  return std::string(kProtectKeyPrefix) +
         Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

}  // namespace update

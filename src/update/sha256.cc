/*
 * Hashes a byte range in one OpenSSL call and spells each digest byte as two hex digits, high half
 * first: 0x3F becomes "3F". A failed hash throws.
 */
#include "update/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace update {

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace update

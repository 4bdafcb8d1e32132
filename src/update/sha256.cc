/*
 * Computes SHA-256 digests with OpenSSL, in one call for data already in memory and piece by piece
 * for a file. Both ways end in Hex, so a file and a string with the same bytes give the same text
 * and can be compared with ==. A failure inside OpenSSL is raised as std::runtime_error and never
 * shows up as an empty or partial digest.
 */
#include "update/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/error.h"
#include "platform/file_stream.h"

namespace update {
namespace {

std::string Hex(const unsigned char* digest, unsigned int size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // The high four bits come first, so the byte 0x4F becomes "4F".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return Hex(digest, size);
}

bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           // isxdigit is undefined for negative values, which a plain char above 127 can have,
           // hence the cast.
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Sha256FileHex(std::string_view path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  std::vector<char> buffer(1 << 20);
  // The length is taken once, before the loop. An empty file skips the loop and gives the digest
  // of no data.
  int64_t left = file->Size();
  while (left > 0) {
    const int64_t piece = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    file->ReadExact(buffer.data(), piece);
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(piece)) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
    left -= piece;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
  // size is 32 here, which gives the 64 digits IsSha256Hex asks for.
  return Hex(digest, size);
}

}  // namespace update

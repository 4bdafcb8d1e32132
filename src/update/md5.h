#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pck/stream.h"

namespace update {

// Incremental MD5 over OpenSSL's EVP interface.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far; the hasher starts afresh afterwards.
  std::array<uint8_t, 16> Finish();
  // The same as 32 upper-case hexadecimal digits (the list-file form).
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// 32 upper-case hexadecimal digits for `digest`.
std::string DigestToHex(const std::array<uint8_t, 16>& digest);

// MD5 of `bytes` as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

// MD5 of the whole file at program path `path`, opened for reading with sharing allowed.
// A missing or unreadable file raises platform::Error.
std::string FileMD5(std::string_view path);

// Rewinds `stream` and returns the MD5 of its whole content; a read error raises
// platform::Error.
std::string StreamMD5(pck::Stream& stream);

}  // namespace update

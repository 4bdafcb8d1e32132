/*
 * Computes MD5 digests through OpenSSL and gives them as upper-case hexadecimal text. Memory,
 * files and streams all feed the same incremental hasher, the latter two in blocks of about 1 MiB
 * at most, so large inputs are never held whole. Failures in OpenSSL or short input raise
 * platform::Error, so no digest of partial content is returned.
 */
#include "update/md5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "platform/error.h"
#include "platform/file_stream.h"

namespace update {

struct Md5::Context {
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : ctx_(std::make_unique<Context>()) {
  ctx_->ctx = EVP_MD_CTX_new();
  if (ctx_->ctx == nullptr || EVP_DigestInit_ex(ctx_->ctx, EVP_md5(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null is harmless.
    EVP_MD_CTX_free(ctx_->ctx);
    throw platform::Error("MD5 is not available");
  }
}

Md5::~Md5() { EVP_MD_CTX_free(ctx_->ctx); }

void Md5::Update(const void* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(ctx_->ctx, data, size) != 1) {
    throw platform::Error("MD5 update failed");
  }
}

std::array<uint8_t, 16> Md5::Finish() {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  // Finalising uses up the OpenSSL state, so it is set up again at once to let the same object
  // hash the next input.
  if (EVP_DigestFinal_ex(ctx_->ctx, digest.data(), &length) != 1 || length != digest.size() ||
      EVP_DigestInit_ex(ctx_->ctx, EVP_md5(), nullptr) != 1) {
    throw platform::Error("MD5 final failed");
  }
  return digest;
}

std::string Md5::FinishHex() { return DigestToHex(Finish()); }

std::string DigestToHex(const std::array<uint8_t, 16>& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.FinishHex();
}

std::string FileMD5(std::string_view path) {
  auto file = platform::FileStream::Open(path, platform::OpenMode::kReadShared);
  Md5 md5;
  // Sized to the file (one read for a small one), and not zero-filled: a fresh 1 MiB per file
  // cost more than hashing a small file.
  const int64_t size = std::min<int64_t>(std::max<int64_t>(file->Size(), 4095) + 1, 1 << 20);
  std::unique_ptr<char[]> buffer(new char[size_t(size)]);
  for (;;) {
    int64_t got = file->Read(buffer.get(), size);
    if (got > 0) md5.Update(buffer.get(), size_t(got));
    if (got < size) break;
  }
  // A short read before the end is a read error, not the end of the file.
  if (file->Position() < file->Size()) {
    throw platform::Error("Cannot read file \"" + std::string(path) + "\"");
  }
  return md5.FinishHex();
}

std::string StreamMD5(pck::Stream& stream) {
  stream.Seek(0);
  const int64_t size = stream.Size();
  Md5 md5;
  // The extra byte keeps the buffer from being empty when the stream is.
  std::vector<char> buffer(size_t(std::min<int64_t>(size, 1 << 20)) + 1);
  int64_t done = 0;
  while (done < size) {
    int64_t got =
        stream.Read(buffer.data(), std::min<int64_t>(size - done, int64_t(buffer.size())));
    // Zero bytes before `size` is reached counts as an error too; otherwise the loop would never
    // end.
    if (got <= 0) throw platform::Error("Stream read error");
    md5.Update(buffer.data(), size_t(got));
    done += got;
  }
  return md5.FinishHex();
}

}  // namespace update

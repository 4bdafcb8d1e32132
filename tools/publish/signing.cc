/*
 * Creates Ed25519 key pairs and signs data with them through OpenSSL. Key generation writes the
 * private key as PEM and the public key as Base64 text; signing reads the private file again on
 * every call, so no key stays in memory between calls. OpenSSL objects and C file handles sit in
 * smart pointers, which release them when an error is thrown midway.
 */
#include "signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/error.h"
#include "update/base64.h"

namespace publish {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string RawPublicKey(EVP_PKEY* key) {
  size_t size = 0;
  // With a null buffer the call only reports the length needed; the second call fills the buffer
  // and sets the length written.
  if (EVP_PKEY_get_raw_public_key(key, nullptr, &size) != 1) {
    throw platform::Error("Cannot read the public key");
  }
  std::string raw(size, '\0');
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1) {
    throw platform::Error("Cannot read the public key");
  }
  raw.resize(size);
  return raw;
}

}  // namespace

void GenerateSigningKeys(const std::string& private_path, const std::string& public_path) {
  EVP_PKEY* generated = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &generated) != 1) {
    throw platform::Error("Cannot generate an Ed25519 key");
  }
  // Takes ownership at once, so the throws below free the key.
  KeyPtr key(generated, EVP_PKEY_free);
  namespace fs = std::filesystem;
  // Checked before either file is touched, so a refused run leaves an existing key pair as it was.
  if (fs::exists(private_path)) {
    throw platform::Error("\"" + private_path + "\" exists; a signing key is never overwritten");
  }
  // Created empty and restricted before the key is written into it.
  {
    std::ofstream create(private_path, std::ios::binary);
    if (!create) throw platform::Error("Cannot create file \"" + private_path + "\"");
  }
  std::error_code ec;
  fs::permissions(private_path, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  // Opening with "wb" empties the file that now exists but keeps its permissions, which is why
  // they are set first.
  std::unique_ptr<FILE, decltype(&fclose)> out(fopen(private_path.c_str(), "wb"), fclose);
  if (!out ||
      PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw platform::Error("Cannot write file \"" + private_path + "\"");
  }
  // Buffered data may reach the disk only at the close, so its result counts as part of the write.
  // release() hands the handle over, or the deleter would close it a second time.
  if (fclose(out.release()) != 0)
    throw platform::Error("Cannot write file \"" + private_path + "\"");
  std::ofstream pub(public_path, std::ios::binary);
  pub << update::Base64Encode(RawPublicKey(key.get())) << "\n";
  // Closing flushes the text; the one test after it also catches a failed open or write, since the
  // stream keeps its error state.
  pub.close();
  if (!pub) throw platform::Error("Cannot write file \"" + public_path + "\"");
}

std::string SignData(std::string_view data, const std::string& private_path) {
  std::unique_ptr<FILE, decltype(&fclose)> in(fopen(private_path.c_str(), "rb"), fclose);
  if (!in) throw platform::Error("Cannot open the signing key \"" + private_path + "\"");
  KeyPtr key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  // PEM can hold other key types, such as RSA, whose signatures have other sizes and need a
  // digest.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    throw platform::Error("\"" + private_path + "\" is not an Ed25519 private key");
  }
  CtxPtr ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Goes in as the room in the buffer and comes back as the length written.
  size_t size = 64;
  std::string signature(size, '\0');
  // The digest argument is null because Ed25519 does its own hashing. It also needs the whole
  // message in one call, so data cannot be fed in pieces.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw platform::Error("Cannot sign with \"" + private_path + "\"");
  }
  signature.resize(size);
  return signature;
}

}  // namespace publish

#include "update/signature.h"

#include <openssl/evp.h>

#include <memory>

#include "shell/settings.h"
#include "update/base64.h"

namespace update {

std::string LauncherPublicKey() {
  std::string configured = shell::LauncherPublicKeySetting();
  return configured.empty() ? std::string(kDefaultLauncherPublicKey) : configured;
}

bool VerifyLauncherSignature(std::string_view data, std::string_view signature,
                             std::string_view public_key_base64) {
  std::optional<std::string> raw = Base64Decode(public_key_base64);
  if (!raw || raw->size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(raw->data()), raw->size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace update

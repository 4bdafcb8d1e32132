/*
 * Decides which Ed25519 public keys are trusted and checks signatures against one of them. The
 * trusted keys come from two places: the key in force (setting or built-in) and a comma-separated
 * setting that RecordTrustedSigningKey extends. Nothing is cached here, so a newly recorded key
 * counts from the next call of TrustedSigningKeys, and it also changes the default of
 * RequireSignedUpdates.
 */
#include "update/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "shell/ini_file.h"
#include "shell/settings.h"
#include "update/base64.h"

#ifndef LAUNCHER_SIGNING_KEY
#define LAUNCHER_SIGNING_KEY ""
#endif

namespace update {

const char* const kDefaultLauncherPublicKey = LAUNCHER_SIGNING_KEY;

namespace {

std::vector<std::string> RecordedKeys() {
  std::vector<std::string> keys;
  const std::string text = shell::ReadSetting(shell::setting::kTrustedSigningKeys);
  size_t start = 0;
  // With <= an empty text still gets one pass, whose empty piece is dropped. Stray commas do no
  // harm: "A,,B" gives A and B.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string key(shell::TrimBlanks(std::string_view(text).substr(start, end - start)));
    if (!key.empty()) keys.push_back(key);
    start = end + 1;
  }
  return keys;
}

}  // namespace

std::string LauncherPublicKey() {
  std::string configured = shell::LauncherPublicKeySetting();
  return configured.empty() ? std::string(kDefaultLauncherPublicKey) : configured;
}

std::vector<std::string> TrustedSigningKeys() {
  std::vector<std::string> keys;
  if (std::string key = LauncherPublicKey(); !key.empty()) keys.push_back(key);
  for (std::string& key : RecordedKeys()) {
    // A recorded key equal to the one in force is listed once, so no signature is tried twice with
    // it.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

void RecordTrustedSigningKey(const std::string& public_key) {
  std::vector<std::string> recorded = RecordedKeys();
  if (public_key == LauncherPublicKey() ||
      std::find(recorded.begin(), recorded.end(), public_key) != recorded.end()) {
    return;
  }
  recorded.push_back(public_key);
  std::string text;
  // The whole list is written again: "A" with B added becomes "A,B". Base64 has no comma, so the
  // separator cannot occur within a key.
  for (const std::string& key : recorded) text += (text.empty() ? "" : ",") + key;
  shell::WriteSetting(shell::setting::kTrustedSigningKeys, text);
}

bool RequireSignedUpdates() {
  // The number of trusted keys sets only the default; a value in the settings decides before it,
  // and any number but 0 means required.
  return shell::ReadSetting(shell::setting::kRequireSignedUpdates,
                            TrustedSigningKeys().empty() ? 0 : 1) != 0;
}

bool VerifyLauncherSignature(std::string_view data, std::string_view signature,
                             std::string_view public_key_base64) {
  std::optional<std::string> raw = Base64Decode(public_key_base64);
  // Both lengths are checked before OpenSSL sees the data: 32 bytes for a raw Ed25519 key, 64 for
  // a signature.
  if (!raw || raw->size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(raw->data()), raw->size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument must stay null, because Ed25519 does its own hashing and OpenSSL refuses a
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // The result can be 0 for a mismatch or negative for an error, so only exactly 1 counts as
  // verified.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace update

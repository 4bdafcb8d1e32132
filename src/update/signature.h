#pragma once

#include <string>
#include <string_view>

namespace update {

// The public half of the service's launcher signing key (Base64 of the 32 raw Ed25519 bytes).
// The setting LauncherPublicKey in Options replaces it (an operator with a key of their own).
inline constexpr const char* kDefaultLauncherPublicKey =
    "yx2C3qp8dwUW9I2WWDB2wiXz5It3LLRs9HsZC3hxuJk=";

// The key in force: the setting when it is set, else the built-in one.
std::string LauncherPublicKey();

// True when `signature` (64 raw bytes) is the Ed25519 signature of `data` by the key
// `public_key_base64`. Any malformed input gives false.
bool VerifyLauncherSignature(std::string_view data, std::string_view signature,
                             std::string_view public_key_base64);

}  // namespace update

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// The public half of the service's signing key (Base64 of the 32 raw Ed25519 bytes), set when the
// launcher is built (CMake LAUNCHER_SIGNING_KEY); empty when none was given. The setting
// LauncherPublicKey in Options replaces it (an operator with a key of their own).
extern const char* const kDefaultLauncherPublicKey;

// The key in force: the setting when it is set, else the built-in one (possibly empty).
std::string LauncherPublicKey();

// Every key the launcher trusts: LauncherPublicKey() when not empty, then the keys that signed
// update documents announced as their successors (Options/TrustedSigningKeys, comma-separated).
std::vector<std::string> TrustedSigningKeys();

// Records `public_key` (Base64) as trusted from now on; nothing happens when it already is.
void RecordTrustedSigningKey(const std::string& public_key);

// Options/RequireSignedUpdates: 1 by default when a trusted key exists, else 0.
bool RequireSignedUpdates();

// True when `signature` (64 raw bytes) is the Ed25519 signature of `data` by the key
// `public_key_base64`. Any malformed input gives false.
bool VerifyLauncherSignature(std::string_view data, std::string_view signature,
                             std::string_view public_key_base64);

}  // namespace update

#pragma once

#include <string>
#include <string_view>

namespace publish {

// Writes a new Ed25519 key pair: the private key as PKCS #8 PEM (readable by the owner only), the
// public key as one line of Base64 of its 32 raw bytes (the launcher's LauncherPublicKey value).
// Raises platform::Error.
void GenerateSigningKeys(const std::string& private_path, const std::string& public_path);

// The 64-byte Ed25519 signature of `data` with the PEM private key in `private_path`.
std::string SignData(std::string_view data, const std::string& private_path);

}  // namespace publish

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// How the update documents are signed: version.ini.sig holds one Ed25519 signature per key over
// version.ini's exact bytes; version.ini binds the list index lists.sha256 (SHA-256 of every list
// file) by ListsHash= and says until when it is valid by Expires=.
struct DocumentSigning {
  std::vector<std::string> sign_keys;  // PEM private key files; empty: documents are not signed
  int expires_days = 30;
  // The successor key announced to the launchers (NextSignKey=, Base64): "" keeps the one the
  // document already announces, "none" stops announcing one.
  std::string next_key;
};

inline constexpr int kMaxExpiresDays = 3650;

// The Base64 public key in a file written by keygen (one line). Raises platform::Error.
std::string ReadPublicKeyFile(const std::string& path);

// The list index of the lists a tree of update `version` publishes (md5files.list and
// update2.list to update<version>.list). `locate` gives each list's current file. Raises
// platform::Error when one is missing.
std::string MakeListIndex(int version,
                          const std::function<std::filesystem::path(const std::string&)>& locate);

// `document` (CR LF lines) with ListsHash=, Expires= and NextSignKey= set anew at its end, every
// other line kept as it was. Raises platform::Error when the result reaches the launcher's
// 400-character limit.
std::string SignedDocumentText(std::string_view document, std::string_view list_index,
                               const DocumentSigning& signing, int64_t now);

// The contents of version.ini.sig for `document`: one signature per key, in the keys' order.
std::string SignDocument(std::string_view document, const std::vector<std::string>& keys);

// launcher-publish resign: renews the list index, Expires= and the signature of the tree's
// published documents without a release. Raises platform::Error.
void ResignTree(const std::string& server_dir, const DocumentSigning& signing);

}  // namespace publish

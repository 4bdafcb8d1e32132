/*
 * Builds and renews the signed form of version.ini. MakeListIndex hashes the list files,
 * SignedDocumentText ends the document with that index's hash, an expiry time and perhaps a
 * successor key, and SignDocument signs the finished bytes. The order is fixed because each result
 * feeds the next: text changed after signing no longer matches its signature. ResignTree runs the
 * whole chain on a published tree while it holds the tree's lock.
 */
#include "document_signing.h"

#include <fstream>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "release.h"
#include "signing.h"
#include "update/base64.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/signed_document.h"
#include "version_document.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kMaxVersionFile = 64 * 1024;

// Only the name before the first '=' counts, in any letter case. A line without '=' is no signing
// line, so SignedDocumentText keeps it.
bool IsSigningLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = line.substr(0, eq);
  for (const char* key : {update::kListsHashKey, update::kExpiresKey, update::kNextSignKeyKey}) {
    if (platform::EqualsIgnoreCase(name, key)) return true;
  }
  return false;
}

std::string ReadFile(const fs::path& path, uintmax_t limit) {
  std::error_code ec;
  // The size is checked before the read, so an oversized file is refused without being loaded.
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) throw platform::Error("Cannot read file \"" + path.string() + "\": " + ec.message());
  if (size > limit) throw platform::Error("\"" + path.string() + "\" is too large");
  return platform::ReadWholeFile(path.string());
}

}  // namespace

std::string ReadPublicKeyFile(const std::string& path) {
  std::string text = ReadFile(path, 4096);
  // The text is returned as it stands and may end up in a NextSignKey= line, where a leftover line
  // break would split the document.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  const std::optional<std::string> raw = update::Base64Decode(text);
  // A raw Ed25519 public key is exactly 32 bytes; its Base64 text has 44 characters.
  if (!raw || raw->size() != 32) {
    throw platform::Error("\"" + path + "\" is not a public key written by keygen");
  }
  return text;
}

std::string MakeListIndex(int version, const std::function<fs::path(const std::string&)>& locate) {
  update::ListIndex index;
  std::vector<std::string> names = {"md5files.list"};
  // Version 1 has only md5files.list, as the loop does not run; version 3 adds update2.list and
  // update3.list.
  for (int n = 2; n <= version; ++n) names.push_back("update" + std::to_string(n) + ".list");
  for (const std::string& name : names) {
    const fs::path path = locate(name);
    if (path.empty() || !fs::exists(path)) {
      throw platform::Error("The tree has no " + name + " to bind to the signed version.ini");
    }
    index[name] = update::Sha256Hex(platform::ReadWholeFile(path.string()));
  }
  return update::FormatListIndex(index);
}

std::string SignedDocumentText(std::string_view document, std::string_view list_index,
                               const DocumentSigning& signing, int64_t now) {
  std::string out, next_key;
  for (const std::string& line : update::SplitListLines(document)) {
    if (line.empty()) continue;
    if (IsSigningLine(line)) {
      // The announced key is remembered before its line is dropped, so that it can be written
      // again below; with several such lines the last one wins.
      if (platform::EqualsIgnoreCase(line.substr(0, line.find('=')), update::kNextSignKeyKey)) {
        next_key = line.substr(line.find('=') + 1);
      }
      continue;
    }
    out += line + "\r\n";
  }
  // Without a new key the remembered one stays: "none" clears it, any other non-empty value
  // replaces it.
  if (signing.next_key == "none") {
    next_key.clear();
  } else if (!signing.next_key.empty()) {
    next_key = signing.next_key;
  }
  out += std::string(update::kListsHashKey) + "=" + update::Sha256Hex(list_index) + "\r\n";
  // The expiry counts from `now` in seconds: 30 days add 2592000.
  out += std::string(update::kExpiresKey) + "=" +
         update::FormatUtcTime(now + int64_t(signing.expires_days) * 86400) + "\r\n";
  if (!next_key.empty()) out += std::string(update::kNextSignKeyKey) + "=" + next_key + "\r\n";
  // Checked last, because the lines added above count towards the limit too.
  CheckVersionDocumentLength(out);
  return out;
}

std::string SignDocument(std::string_view document, const std::vector<std::string>& keys) {
  std::string signatures;
  for (const std::string& key : keys) signatures += SignData(document, key);
  return signatures;
}

void ResignTree(const std::string& server_dir, const DocumentSigning& signing) {
  const fs::path server = server_dir;
  if (!fs::exists(server / "version.ini")) {
    throw platform::Error("\"" + server_dir + "\" holds no version.ini; publish a release first");
  }
  // Held until the function returns, so no release can replace a list between its hashing and the
  // writing of the index.
  auto lock = LockTree(server);
  // Finishing the interrupted release later would move its own documents over the ones written
  // here.
  if (HasUnfinishedRelease(server)) {
    throw platform::Error("An interrupted release waits in \"" + server_dir +
                          "\"; run release to finish it first");
  }
  const std::string document = ReadFile(server / "version.ini", kMaxVersionFile);
  const VersionDocument doc = ParseVersionDocument(document);
  // The index, text and signature are all made before the first write, so a missing list or an
  // overlong document leaves the tree untouched.
  const std::string index =
      MakeListIndex(doc.version, [&](const std::string& name) { return server / name; });
  const std::string text = SignedDocumentText(document, index, signing, platform::UnixTimeNow());
  const std::string signature = SignDocument(text, signing.sign_keys);
  // Clients that read between these writes see a mismatch, refuse once and succeed next time.
  platform::WriteFileAtomically((server / update::kListIndexFile).string(), index);
  platform::WriteFileAtomically((server / update::kSignatureFile).string(), signature);
  platform::WriteFileAtomically((server / "version.ini").string(), text);
}

}  // namespace publish

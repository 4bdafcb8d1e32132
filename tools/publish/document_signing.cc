/*
 * Hashes a tree's published files, gathers the hashes into one release text and appends the
 * signatures of that text. ResignTree drives most of the rest: under the tree lock it strips
 * version.ini to its plain form, hashes the lists, takes launcher builds and the announced key
 * from the previous release, and composes the new text in memory before its first write. Functions
 * keep nothing between calls; the tree on disk is the shared state, so the previous signed release
 * has to be read before it is replaced.
 */
#include "document_signing.h"

#include <fstream>
#include <iostream>

#include "cli/json_text.h"
#include "net/download_workers.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/fs_path.h"
#include "platform/text.h"
#include "release.h"
#include "signing.h"
#include "update/base64.h"
#include "update/list_file.h"
#include "update/patch_index.h"
#include "update/sha256.h"
#include "update/signed_document.h"
#include "version_document.h"

namespace publish {

using cli::JsonArray;
using cli::JsonObject;
using cli::JsonString;
namespace {

namespace fs = std::filesystem;

// In bytes. ReadFile compares with >, so a version.ini of exactly 65536 bytes still passes.
constexpr uintmax_t kMaxVersionFile = 64 * 1024;

// Compares the name before the first '=' without regard to case, so "EXPIRES=5" counts as the
// Expires line. A line without '=' is no signing line.
bool IsSigningLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = line.substr(0, eq);
  for (const char* key : {update::kListsHashKey, update::kExpiresKey, update::kNextSignKeyKey}) {
    if (platform::EqualsIgnoreCase(name, key)) return true;
  }
  return false;
}

// The size is asked for first, so an oversized file is refused before its bytes are loaded. The
// error_code form turns a missing file into platform::Error instead of a filesystem exception.
std::string ReadFile(const fs::path& path, uintmax_t limit) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) throw platform::Error("Cannot read file \"" + path.string() + "\": " + ec.message());
  if (size > limit) throw platform::Error("\"" + path.string() + "\" is too large");
  return platform::ReadWholeFile(path.string());
}

}  // namespace

std::string ReadPublicKeyFile(const std::string& path) {
  std::string text = ReadFile(path, 4096);
  // The trimmed text is also what is returned, so no line end from the key file gets into the
  // release text.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  const std::optional<std::string> raw = update::Base64Decode(text);
  // An Ed25519 public key is 32 raw bytes, or 44 Base64 characters with padding. Valid Base64 of
  // another length is refused too.
  if (!raw || raw->size() != 32) {
    throw platform::Error("\"" + path + "\" is not a public key written by keygen");
  }
  return text;
}

// For version 3 this requires md5files.list, update2.list and update3.list, and adds the patch
// indexes of 2 and 3 where they exist. For version 1 md5files.list is the whole set.
std::string MakeListIndex(int version, const std::function<fs::path(const std::string&)>& locate) {
  update::ListIndex index;
  std::vector<std::string> names = {"md5files.list"};
  for (int n = 2; n <= version; ++n) names.push_back("update" + std::to_string(n) + ".list");
  // The patch indexes are bound beside the lists; releases without patches have none.
  for (int n = 2; n <= version; ++n) {
    const std::string name = update::PatchIndexName(n);
    const fs::path path = locate(name);
    // `locate` may answer with an empty path for "no such file". Leaving the name out here
    // matters, because the next loop treats every collected name as required.
    if (!path.empty() && fs::exists(path)) names.push_back(name);
  }
  for (const std::string& name : names) {
    const fs::path path = locate(name);
    if (path.empty() || !fs::exists(path)) {
      throw platform::Error("The tree has no " + name + " to bind to the signed version.ini");
    }
    index[name] = update::Sha256Hex(platform::ReadWholeFile(path.string()));
  }
  return update::FormatListIndex(index);
}

// Tests existence, not content: a signed.ini that cannot be parsed still makes the tree a signed
// one.
bool TreeIsSigned(const fs::path& server) {
  return fs::exists(server / update::kSignedReleaseFile) ||
         fs::exists(server / update::kSignatureFile);
}

std::optional<update::SignedRelease> ReadTreeRelease(const fs::path& server) {
  const fs::path path = server / update::kSignedReleaseFile;
  if (!fs::exists(path)) return std::nullopt;
  // An oversized or unreadable file raises an error here, while one that loads but does not parse
  // gives a warning and nullopt.
  const std::string text = ReadFile(path, update::kMaxSignedReleaseSize);
  std::string error;
  std::optional<update::SignedParts> parts = update::SplitSignedRelease(text, error);
  // Parsing runs after a successful split, and both steps report through `error`, so the warning
  // carries the reason of whichever failed.
  std::optional<update::SignedRelease> release =
      parts ? update::ParseSignedRelease(parts->content, error) : std::nullopt;
  if (!release) {
    std::cerr << "warning: the tree's " << update::kSignedReleaseFile << " cannot be read ("
              << error << "); it is written anew\n";
  }
  return release;
}

std::string AnnouncedNextKey(const std::optional<update::SignedRelease>& release,
                             std::string_view version_text) {
  // A release that was read decides even when its key is empty; the version text is then not
  // consulted, so a withdrawn announcement does not come back from an old line.
  if (release) return release->next_key;
  return update::DocumentValue(update::SplitListLines(version_text), update::kNextSignKeyKey)
      .value_or("");
}

int64_t EarlierLauncherBuild(const std::optional<update::SignedRelease>& release,
                             const std::string& name, const std::string& sha256, int64_t fallback) {
  if (release) {
    auto found = release->launchers.find(name);
    // The name alone is not enough. If the release binds launcher.exe to build 7 but the file now
    // hashes differently, the result is `fallback`, not 7.
    if (found != release->launchers.end() && found->second.sha256 == sha256)
      return found->second.build;
  }
  return fallback;
}

std::string SignedReleaseText(std::string_view version_text, std::string_view list_index,
                              const std::map<std::string, update::SignedLauncherFile>& launchers,
                              const std::string& announced, const DocumentSigning& signing,
                              int64_t now) {
  update::SignedRelease release;
  // The launcher hashes the document as it reads it: lines with CR LF, UTF-8.
  release.version_hash = update::Sha256Hex(net::BodyToText(std::string(version_text)));
  release.lists_hash = update::Sha256Hex(list_index);
  // In seconds: the default of 30 days adds 2,592,000 to `now`.
  release.expires = now + int64_t(signing.expires_days) * 86400;
  // Three cases: "none" clears the key, an empty setting carries `announced` over, and any other
  // value replaces it. ResignTree repeats this choice for its summary, so the two must change
  // together.
  release.next_key = signing.next_key == "none" ? std::string()
                     : signing.next_key.empty() ? announced
                                                : signing.next_key;
  release.launchers = launchers;
  // The signatures cover exactly this text and are appended after it, so every field has to be set
  // before this point.
  const std::string content = update::FormatSignedRelease(release);
  return update::AppendSignatures(content, SignDocument(content, signing.sign_keys));
}

// Signatures are joined in key order with nothing added between them; an empty key list gives an
// empty string.
std::string SignDocument(std::string_view document, const std::vector<std::string>& keys) {
  std::string signatures;
  for (const std::string& key : keys) signatures += SignData(document, key);
  return signatures;
}

std::string PlainVersionText(std::string_view document,
                             const std::optional<std::vector<ServerEntry>>& servers) {
  // Matching by prefix covers the numbered lines whatever their number, such as
  // "UpdateServerHost_3=". A line without '=' is compared whole.
  auto is_server_line = [](const std::string& line) {
    const std::string name = platform::AsciiLower(line.substr(0, line.find('=')));
    return name == "updateserverscount" || name.starts_with("updateserverhost_") ||
           name.starts_with("updateservername_");
  };
  std::string out;
  for (const std::string& line : update::SplitListLines(document)) {
    // Blank lines are dropped too. Server lines go only when a replacement list was given.
    if (line.empty() || IsSigningLine(line) || (servers && is_server_line(line))) continue;
    out += line + "\r\n";
  }
  // An empty list differs from nullopt: it removes the server lines and adds none, while nullopt
  // leaves them in place.
  if (servers && !servers->empty()) {
    // A document filled with nothing but servers goes through the ordinary formatter, so the new
    // lines get the same form as a formatted document; its other lines are filtered out below.
    VersionDocument list;
    list.servers = *servers;
    const std::string text = FormatVersionDocument(list);
    // Only the server lines of it.
    for (const std::string& line : update::SplitListLines(text)) {
      if (is_server_line(line)) out += line + "\r\n";
    }
  }
  return out;
}

ResignSummary ResignTree(const std::string& server_dir, const DocumentSigning& signing,
                         const std::optional<std::vector<ServerEntry>>& servers) {
  const fs::path server = platform::FsPath(server_dir);
  if (!fs::exists(server / "version.ini")) {
    throw platform::Error("\"" + server_dir + "\" holds no version.ini; publish a release first");
  }
  // Taken before the check for an unfinished release and before any content is read, and held
  // until return, so the reads and writes below belong together.
  auto lock = LockTree(server);
  if (HasUnfinishedRelease(server)) {
    throw platform::Error("An interrupted release waits in \"" + server_dir +
                          "\"; run release to finish it first");
  }
  const std::string document = ReadFile(server / "version.ini", kMaxVersionFile);
  const std::string text = PlainVersionText(document, servers);
  // The length check and the parse use the plain text, not the file as found, because the plain
  // text is what gets hashed and written.
  CheckVersionDocumentLength(text);
  const VersionDocument doc = ParseVersionDocument(text);
  const std::string index =
      MakeListIndex(doc.version, [&](const std::string& name) { return server / name; });
  const std::optional<update::SignedRelease> earlier = ReadTreeRelease(server);
  // Every published launcher file is signed again with the keys in force.
  std::map<std::string, update::SignedLauncherFile> launchers;
  std::map<std::string, std::string> launcher_signatures;
  for (const char* name : kLauncherNames) {
    // A tree may lack the launcher of one platform; the maps then hold just the files that exist.
    if (!fs::exists(server / name)) continue;
    // The limit is 2 GiB. The cast comes before the shift because 1 << 31 does not fit a 32-bit
    // int.
    const std::string data = ReadFile(server / name, uintmax_t(1) << 31);
    const std::string sha256 = update::Sha256Hex(data);
    launchers[name] = {EarlierLauncherBuild(earlier, name, sha256, doc.launcher_ver), sha256};
    launcher_signatures[std::string(name) + ".sig"] = SignDocument(data, signing.sign_keys);
  }
  // Read once, so the expiry in the signed text and the one in the summary agree.
  const int64_t now = platform::UnixTimeNow();
  // Takes `document`, not `text`: PlainVersionText has already removed the NextSignKey line from
  // `text`.
  const std::string announced = AnnouncedNextKey(earlier, document);
  // The last signing step. A key that fails here or above raises an error while the tree is still
  // unchanged.
  const std::string release = SignedReleaseText(text, index, launchers, announced, signing, now);
  // Clients that read between these writes see a mismatch, refuse once and succeed next time.
  platform::WriteFileAtomically((server / update::kListIndexFile).string(), index);
  for (const auto& [name, signature] : launcher_signatures)
    platform::WriteFileAtomically((server / name).string(), signature);
  if (text != document) platform::WriteFileAtomically((server / "version.ini").string(), text);
  platform::WriteFileAtomically((server / update::kSignedReleaseFile).string(), release);
  // The earlier form's signature no longer matches the plain version.ini.
  std::error_code ec;
  // Removing a file that does not exist is no error, and with `ec` a failed removal does not
  // throw, so the summary is still returned.
  fs::remove(server / update::kSignatureFile, ec);

  ResignSummary summary;
  summary.update = doc.version;
  summary.expires = now + int64_t(signing.expires_days) * 86400;
  summary.signatures = signing.sign_keys.size();
  for (const auto& [name, file] : launchers) summary.launchers.push_back(name);
  summary.servers_replaced = servers.has_value();
  // `doc` was parsed after the replacement, so this counts the new servers when a list was given.
  summary.servers = doc.servers.size();
  summary.next_key = signing.next_key == "none" ? std::string()
                     : signing.next_key.empty() ? announced
                                                : signing.next_key;
  summary.version_rewritten = text != document;
  return summary;
}

// The first line is always written; each later one appears only when it has something to tell.
std::string ResignSummaryText(const ResignSummary& s) {
  std::string out = "Update " + std::to_string(s.update) + " signed again by " +
                    std::to_string(s.signatures) + (s.signatures == 1 ? " key" : " keys") +
                    ", valid until " + update::FormatUtcTime(s.expires) + "\n";
  if (!s.launchers.empty()) {
    out += "  launcher files signed again:";
    for (const std::string& name : s.launchers) out += " " + name;
    out += "\n";
  }
  if (s.servers_replaced) out += "  server list replaced: " + std::to_string(s.servers) + "\n";
  if (s.version_rewritten) out += "  version.ini rewritten\n";
  if (!s.next_key.empty()) out += "  announces the next key " + s.next_key + "\n";
  return out;
}

// Unlike the text form, every field is present whatever happened: without a successor key
// next_sign_key is an empty string.
std::string ResignSummaryJson(const ResignSummary& s) {
  return JsonObject()
             .Int("update", s.update)
             .Str("expires", update::FormatUtcTime(s.expires))
             .Int("signatures", int64_t(s.signatures))
             .Strings("launchers", s.launchers)
             .Bool("servers_replaced", s.servers_replaced)
             .Int("servers", int64_t(s.servers))
             .Bool("version_rewritten", s.version_rewritten)
             .Str("next_sign_key", s.next_key)
             .Text() +
         "\n";
}

}  // namespace publish

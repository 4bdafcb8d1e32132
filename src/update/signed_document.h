#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// A signed version document: version.ini as the publisher wrote it (CR LF line ends), its
// detached Ed25519 signatures in version.ini.sig, and the list index lists.sha256 that binds
// every list file by its SHA-256. version.ini binds the index by ListsHash= and limits its own
// validity by Expires=. Everything here reads outside input: bad input is refused, never trusted.

inline constexpr const char* kSignatureFile = "version.ini.sig";
inline constexpr const char* kListIndexFile = "lists.sha256";
inline constexpr const char* kListsHashKey = "ListsHash";
inline constexpr const char* kExpiresKey = "Expires";
inline constexpr const char* kNextSignKeyKey = "NextSignKey";

// One Ed25519 signature; a signature file holds 1 to kMaxSignatures of them back to back (more
// than one while the service moves to a new key).
inline constexpr size_t kSignatureSize = 64;
inline constexpr size_t kMaxSignatures = 8;

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) <-> seconds since 1970-01-01. Parsing accepts only that form with
// valid fields.
std::optional<int64_t> ParseUtcTime(std::string_view text);
std::string FormatUtcTime(int64_t seconds);

// True when one of the signatures in `signature_file` is by one of `public_keys` (Base64 of the
// raw 32 bytes) over `data`. A file that is not 1 to kMaxSignatures whole signatures gives false.
bool VerifyAnySignature(std::string_view data, std::string_view signature_file,
                        const std::vector<std::string>& public_keys);

// The list index: "name=SHA-256" lines, name a list file of the tree's top folder (compared
// without regard to case), the hash 64 hexadecimal digits. Nullopt with `error` set on a line of
// any other form or a name given twice.
using ListIndex = std::map<std::string, std::string>;  // lower-case name -> upper-case hash
std::optional<ListIndex> ParseListIndex(std::string_view text, std::string& error);
std::string FormatListIndex(const ListIndex& index);

// The value of `name` in the document's lines (first line, names without regard to case, blanks
// trimmed), or nullopt.
std::optional<std::string> DocumentValue(const std::vector<std::string>& lines,
                                         std::string_view name);

// What a signature binds that must not change under the same Version: every line but Expires=
// and NextSignKey=, which a renewal of the signature may change.
std::string DocumentDigest(const std::vector<std::string>& lines);

// What the launcher decided about a downloaded version document.
enum class DocumentVerdict {
  kUnsigned,      // no signature looked for: no trusted key, or none required and none claimed
  kAccepted,      // signature verified, in force, not older than what was accepted before
  kBadSignature,  // required or claimed, and missing or not verifying
  kMalformed,     // signature verified but ListsHash/Expires/NextSignKey unusable
  kExpired,       // Expires in the past
  kRollback,      // older than the installed or accepted update, or changed under one Version
};

// A launcher file a signed document binds: the build it is and its SHA-256 (upper-case
// hexadecimal).
struct SignedLauncherFile {
  int64_t build = 0;
  std::string sha256;
  bool operator==(const SignedLauncherFile&) const = default;
};

struct DocumentCheck {
  DocumentVerdict verdict = DocumentVerdict::kUnsigned;
  std::string problem;  // for the log file
  int64_t version = 0;
  std::string lists_hash;
  std::string digest;
  std::string next_key;  // Base64, empty when none
  // Set by signed.ini alone (the earlier form in version.ini binds no launcher file): the
  // launcher files it binds, lower-case name -> file.
  bool binds_launchers = false;
  std::map<std::string, SignedLauncherFile> launchers;
};

// The state a check compares with.
struct TrustState {
  std::vector<std::string> keys;  // trusted public keys; empty: nothing is verified
  bool required = false;          // RequireSignedUpdates
  int64_t now = 0;                // seconds since 1970 (UTC)
  int64_t installed_version = 0;  // CurrentVersion
  int64_t accepted_version = 0;   // the Version of the last accepted signed document (0: none)
  std::string accepted_digest;    // its DocumentDigest (a version.ini of the earlier form)
  std::string accepted_release_digest;  // its SignedReleaseDigest (signed.ini)
};

// True when the document claims to be signed (it carries ListsHash= or Expires=).
bool ClaimsSignature(const std::vector<std::string>& lines);

// Decides about `text` (the document as downloaded, CR LF line ends) and its signature file
// (nullopt: not available).
DocumentCheck CheckVersionDocument(std::string_view text,
                                   const std::optional<std::string>& signature_file,
                                   const TrustState& trust);

}  // namespace update

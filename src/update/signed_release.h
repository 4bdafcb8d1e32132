#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/signed_document.h"

namespace update {

// signed.ini: what signing adds to a release, beside a version.ini that holds only what an
// unsigned server writes. Name=value lines ending in CR LF, then the signatures:
//
//   VersionHash=<SHA-256 of version.ini as the launcher reads it>
//   ListsHash=<SHA-256 of lists.sha256>
//   Expires=YYYY-MM-DDTHH:MM:SSZ
//   NextSignKey=<Base64 public key>              (optional)
//   LauncherFile_<name>=<build>,<SHA-256>        (one per published launcher file, optional)
//   Signature=<Base64 of a 64-byte Ed25519 signature>   (1 to kMaxSignatures lines, last)
//
// Each signature covers the bytes before the first Signature= line. The document is one file, so
// a renewal replaces it in one step. Everything here reads outside input.

inline constexpr const char* kSignedReleaseFile = "signed.ini";
inline constexpr const char* kVersionHashKey = "VersionHash";
inline constexpr const char* kSignatureKey = "Signature";
inline constexpr const char* kLauncherFilePrefix = "LauncherFile_";
// Larger than any document the publisher writes (a few hundred bytes); a larger one is refused
// unread.
inline constexpr size_t kMaxSignedReleaseSize = 16 * 1024;

// The content of signed.ini.
struct SignedRelease {
  std::string version_hash;  // upper-case hexadecimal
  std::string lists_hash;
  int64_t expires = 0;                                  // seconds since 1970 (UTC)
  std::string next_key;                                 // Base64; empty: none
  std::map<std::string, SignedLauncherFile> launchers;  // lower-case file name -> file
  bool operator==(const SignedRelease&) const = default;
};

// The signed part of `text` and its signatures (raw, back to back); nullopt with `error` when the
// Signature= lines are missing, not last, more than kMaxSignatures, or not 64-byte Base64 values.
struct SignedParts {
  std::string content;
  std::string signatures;
};
std::optional<SignedParts> SplitSignedRelease(std::string_view text, std::string& error);

// The content's fields; nullopt with `error` on a missing or malformed field, an unknown name
// (a newer publisher's field this launcher would silently ignore is refused rather than trusted
// halfway), or a name given twice.
std::optional<SignedRelease> ParseSignedRelease(std::string_view content, std::string& error);

// The content's text (CR LF lines, launcher files in name order).
std::string FormatSignedRelease(const SignedRelease& release);

// `content` followed by one Signature= line per 64-byte signature in `signatures`.
std::string AppendSignatures(std::string_view content, std::string_view signatures);

// Decides about the version document `version_text` (as downloaded) and signed.ini
// (`signed_text`, nullopt: not available) for a launcher that requires signed documents. The
// verdicts are DocumentCheck's; `launchers` is set on acceptance.
DocumentCheck CheckSignedRelease(std::string_view version_text,
                                 const std::optional<std::string>& signed_text,
                                 const TrustState& trust);

// What must not change while Version stays: the Version and the lists.
std::string SignedReleaseDigest(int64_t version, std::string_view lists_hash);

}  // namespace update

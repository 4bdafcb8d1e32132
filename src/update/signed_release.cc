/*
 * Reads, writes and judges signed.ini, whose signatures vouch for a version.ini and for the lists
 * and launcher files of a release. CheckSignedRelease is the reading path: SplitSignedRelease cuts
 * the text into signed bytes and signatures, the signatures are verified, and only then does
 * ParseSignedRelease turn the bytes into fields to compare with version.ini and the trust state.
 * FormatSignedRelease and AppendSignatures go the other way. No state is kept between calls:
 * earlier decisions come in through TrustState, and the caller stores the new ones from the
 * DocumentCheck.
 */
#include "update/signed_release.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "shell/ini_file.h"
#include "update/base64.h"
#include "update/list_file.h"
#include "update/sha256.h"

namespace update {
namespace {

// Ten digits are what 2147483647, the largest 32-bit build, needs. A sign is refused here, so -5
// fails by its form, while 9999999999 passes and is left to the range check of ParseInteger.
bool IsDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps a signed name within one directory by refusing separators, colons and the two dot names.
// The cast matters where char is signed: a byte such as 0xC3 would be negative and count as a
// control character.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// `check` goes back with whatever was filled in so far, so refusals for expiry and rollback still
// carry the version, lists hash and digest.
DocumentCheck Refuse(DocumentCheck check, DocumentVerdict verdict, std::string problem) {
  check.verdict = verdict;
  check.problem = std::move(problem);
  return check;
}

// One field line into `release`; false with `error` when it cannot be.
bool ReadField(const std::string& name, std::string_view value, SignedRelease& release,
               std::string& error) {
  auto hash = [&](std::string& field) {
    if (!IsSha256Hex(value)) {
      error = name + " is not a SHA-256 of 64 hexadecimal digits";
      return false;
    }
    // Upper case like the results of Sha256Hex, so digests can be compared as plain strings.
    field = platform::AsciiUpper(value);
    return true;
  };
  if (platform::EqualsIgnoreCase(name, kVersionHashKey)) return hash(release.version_hash);
  if (platform::EqualsIgnoreCase(name, kListsHashKey)) return hash(release.lists_hash);
  if (platform::EqualsIgnoreCase(name, kExpiresKey)) {
    const std::optional<int64_t> t = ParseUtcTime(value);
    if (!t) {
      error = std::string(kExpiresKey) + " is not a time of the form YYYY-MM-DDTHH:MM:SSZ";
      return false;
    }
    release.expires = *t;
    return true;
  }
  if (platform::EqualsIgnoreCase(name, kNextSignKeyKey)) {
    const std::optional<std::string> raw = Base64Decode(value);
    // An Ed25519 public key has 32 bytes. The Base64 text is what gets stored, not the decoded
    // bytes.
    if (!raw || raw->size() != 32) {
      error = std::string(kNextSignKeyKey) + " is not an Ed25519 public key";
      return false;
    }
    release.next_key = std::string(value);
    return true;
  }
  const size_t prefix = std::string_view(kLauncherFilePrefix).size();
  // The bare prefix names no file and falls through to the unknown line below.
  if (name.size() > prefix &&
      platform::EqualsIgnoreCase(std::string_view(name).substr(0, prefix), kLauncherFilePrefix)) {
    // SignedLauncher looks names up in lower case.
    const std::string file = platform::AsciiLower(name.substr(prefix));
    // A second comma would land in the digest part and fail IsSha256Hex.
    const size_t comma = value.find(',');
    if (!IsPlainFileName(file) || comma == std::string_view::npos ||
        !IsDecimal(value.substr(0, comma)) || !IsSha256Hex(value.substr(comma + 1))) {
      error = shell::PrintableText(name) + " is not <build>,<SHA-256> of a file of the tree";
      return false;
    }
    const std::optional<int32_t> build = shell::ParseInteger(value.substr(0, comma));
    if (!build) {
      error = shell::PrintableText(name) + " has a build beyond the range of builds";
      return false;
    }
    if (!release.launchers
             .emplace(file,
                      SignedLauncherFile{*build, platform::AsciiUpper(value.substr(comma + 1))})
             .second) {
      error = shell::PrintableText(name) + " is given twice";
      return false;
    }
    return true;
  }
  error = "unknown line " + shell::PrintableText(name);
  return false;
}

}  // namespace

// Case counts for the marker: a line starting with signature= stays in the content, where
// ParseSignedRelease refuses it as an unknown name.
std::optional<SignedParts> SplitSignedRelease(std::string_view text, std::string& error) {
  // The signed part ends where the first Signature= line starts.
  const std::string marker = std::string(kSignatureKey) + "=";
  size_t at = 0;
  for (;;) {
    // After a final line break `at` equals the size of the text. compare allows that position and
    // finds no match, and the search for a line end then leaves the loop with the error.
    if (text.compare(at, marker.size(), marker) == 0) break;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      error = std::string(kSignedReleaseFile) + " holds no " + kSignatureKey + "= line";
      return std::nullopt;
    }
    at = end + 1;
  }
  SignedParts parts;
  // Copied byte for byte, last line break included, because the signatures are verified over
  // exactly these bytes.
  parts.content = std::string(text.substr(0, at));
  for (const std::string& line : SplitListLines(text.substr(at))) {
    if (line.empty()) continue;
    // Lines down here lie outside the signed bytes, so a field among them would be covered by no
    // signature.
    if (line.compare(0, marker.size(), marker) != 0) {
      error = "a line after the signatures of " + std::string(kSignedReleaseFile);
      return std::nullopt;
    }
    const std::optional<std::string> raw = Base64Decode(line.substr(marker.size()));
    if (!raw || raw->size() != kSignatureSize) {
      error = "a Signature= line that is not a 64-byte signature in Base64";
      return std::nullopt;
    }
    // The size grows by whole signatures, so testing for equality before appending is enough: with
    // a limit of eight, 512 bytes are full and a ninth is refused.
    if (parts.signatures.size() == kSignatureSize * kMaxSignatures) {
      error = "more than " + std::to_string(kMaxSignatures) + " signatures";
      return std::nullopt;
    }
    parts.signatures += *raw;
  }
  return parts;
}

std::optional<SignedRelease> ParseSignedRelease(std::string_view content, std::string& error) {
  SignedRelease release;
  std::vector<std::string> seen;
  for (const std::string& line : SplitListLines(content)) {
    if (line.empty()) continue;
    // The first equals sign divides, so Base64 padding at the end of a value stays in it.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "a line that is not name=value: " + shell::PrintableText(line);
      return std::nullopt;
    }
    const std::string name(shell::TrimBlanks(std::string_view(line).substr(0, eq)));
    const std::string lower = platform::AsciiLower(name);
    // ReadField takes names in any case; without this check a second spelling would overwrite the
    // first value.
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) {
      error = shell::PrintableText(name) + " is given twice";
      return std::nullopt;
    }
    seen.push_back(lower);
    if (!ReadField(name, shell::TrimBlanks(std::string_view(line).substr(eq + 1)), release, error))
      return std::nullopt;
  }
  for (const auto& [field, name] : {std::pair{&release.version_hash, kVersionHashKey},
                                    std::pair{&release.lists_hash, kListsHashKey}}) {
    // Empty means absent, since ReadField stores only digests of full length.
    if (field->empty()) {
      error = std::string("no ") + name;
      return std::nullopt;
    }
  }
  // `expires` cannot show this by itself: 0 is also the time 1970-01-01T00:00:00Z.
  if (std::find(seen.begin(), seen.end(), platform::AsciiLower(kExpiresKey)) == seen.end()) {
    error = std::string("no ") + kExpiresKey;
    return std::nullopt;
  }
  return release;
}

// Equal releases give equal bytes, as the order of lines is fixed. An empty next_key is left out
// because ParseSignedRelease would refuse a NextSignKey without a value.
std::string FormatSignedRelease(const SignedRelease& release) {
  std::string out;
  auto line = [&](const std::string& name, const std::string& value) {
    out += name + "=" + value + "\r\n";
  };
  line(kVersionHashKey, release.version_hash);
  line(kListsHashKey, release.lists_hash);
  line(kExpiresKey, FormatUtcTime(release.expires));
  if (!release.next_key.empty()) line(kNextSignKeyKey, release.next_key);
  for (const auto& [name, file] : release.launchers) {
    line(kLauncherFilePrefix + name, std::to_string(file.build) + "," + file.sha256);
  }
  return out;
}

// `content` must end in a line break, or the first Signature= would not start a line and
// SplitSignedRelease would not find it. Only whole signatures are written: 130 bytes give two
// lines, and the last two bytes are dropped.
std::string AppendSignatures(std::string_view content, std::string_view signatures) {
  std::string out(content);
  for (size_t at = 0; at + kSignatureSize <= signatures.size(); at += kSignatureSize) {
    out += std::string(kSignatureKey) + "=" +
           Base64Encode(std::string(signatures.substr(at, kSignatureSize))) + "\r\n";
  }
  return out;
}

// AcceptVersionDocument stores this digest between runs, so hashing a different text here would
// make an unchanged Version look altered and be refused as a rollback. Expiry, next key and
// launcher files stay out, which lets a renewal change them.
std::string SignedReleaseDigest(int64_t version, std::string_view lists_hash) {
  return Sha256Hex("Version=" + std::to_string(version) + "\r\n" + std::string(kListsHashKey) +
                   "=" + std::string(lists_hash) + "\r\n");
}

// trust.required is not consulted: without signed.ini the answer is a refusal, so this is for
// callers that have already decided that signing is required.
DocumentCheck CheckSignedRelease(std::string_view version_text,
                                 const std::optional<std::string>& signed_text,
                                 const TrustState& trust) {
  DocumentCheck check;
  if (!signed_text) {
    return Refuse(check, DocumentVerdict::kBadSignature,
                  std::string(kSignedReleaseFile) + " missing");
  }
  if (signed_text->size() > kMaxSignedReleaseSize) {
    return Refuse(check, DocumentVerdict::kBadSignature,
                  std::string(kSignedReleaseFile) + " is larger than any signed document");
  }
  std::string error;
  const std::optional<SignedParts> parts = SplitSignedRelease(*signed_text, error);
  if (!parts) return Refuse(check, DocumentVerdict::kBadSignature, error);
  if (!VerifyAnySignature(parts->content, parts->signatures, trust.keys)) {
    return Refuse(check, DocumentVerdict::kBadSignature,
                  "the signature does not verify with a trusted key");
  }
  // From here on the content is the service's own; it must still be complete and current.
  const std::optional<SignedRelease> release = ParseSignedRelease(parts->content, error);
  if (!release) return Refuse(check, DocumentVerdict::kMalformed, error);
  // Taken over the text as downloaded, so even a changed line ending counts. The Version may be
  // read only after this holds.
  if (Sha256Hex(version_text) != release->version_hash) {
    return Refuse(check, DocumentVerdict::kBadSignature,
                  "version.ini is not the one " + std::string(kSignedReleaseFile) + " binds");
  }
  const std::vector<std::string> lines = SplitListLines(version_text);
  const std::optional<std::string> version = DocumentValue(lines, "Version");
  const std::optional<int32_t> number = version ? shell::ParseInteger(*version) : std::nullopt;
  if (!number || *number < 0) return Refuse(check, DocumentVerdict::kMalformed, "no valid Version");
  check.version = *number;
  check.lists_hash = release->lists_hash;
  check.next_key = release->next_key;
  check.digest = SignedReleaseDigest(check.version, check.lists_hash);
  // The very second named by Expires is already too late.
  if (release->expires <= trust.now) {
    return Refuse(check, DocumentVerdict::kExpired,
                  "expired at " + FormatUtcTime(release->expires));
  }
  // Both floors count: with 5 installed and 7 accepted, Version 6 is refused and the message names
  // 7.
  if (check.version < trust.installed_version || check.version < trust.accepted_version) {
    return Refuse(check, DocumentVerdict::kRollback,
                  "Version " + std::to_string(check.version) + " is older than update " +
                      std::to_string(std::max(trust.installed_version, trust.accepted_version)));
  }
  // An empty digest means none is recorded for this form, as after accepting a newer Version in
  // the earlier form; the Version alone decides then.
  if (check.version == trust.accepted_version && !trust.accepted_release_digest.empty() &&
      check.digest != trust.accepted_release_digest) {
    return Refuse(check, DocumentVerdict::kRollback,
                  "the lists signed for Version " + std::to_string(check.version) +
                      " differ from what was accepted before");
  }
  // Set even when no launcher file is listed, so a caller can tell a file left out of the release
  // from a release that binds none. AcceptVersionDocument also chooses the digest setting by it.
  check.binds_launchers = true;
  check.launchers = release->launchers;
  check.verdict = DocumentVerdict::kAccepted;
  return check;
}

}  // namespace update

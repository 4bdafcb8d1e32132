/*
 * Decides whether a downloaded version document may be used, and reads and writes the times and
 * the list index that go with it. CheckVersionDocument first settles whether a signature is
 * needed, then verifies it over the raw text, and only then takes values from the lines for use.
 * After that come completeness, expiry and the comparison with what was installed or accepted
 * before. That order matters: a kMalformed, kExpired or kRollback verdict is given only for
 * content a trusted key has signed. Nothing is stored here; the caller supplies the earlier state
 * in TrustState.
 */
#include "update/signed_document.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "shell/ini_file.h"
#include "update/base64.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/signature.h"

namespace update {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives year
  // 1969, era 4, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// There is no bounds check: the caller must know that text reaches at + count. On false, value may
// hold the digits read so far.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsName(const std::string& line, std::string_view name) {
  const size_t eq = line.find('=');
  return eq != std::string::npos &&
         platform::EqualsIgnoreCase(shell::TrimBlanks(std::string_view(line).substr(0, eq)), name);
}

// The check is taken by value with what was filled in so far, so a refusal for expiry or rollback
// still carries version, lists_hash and digest.
DocumentCheck Refuse(DocumentCheck check, DocumentVerdict verdict, std::string problem) {
  check.verdict = verdict;
  check.problem = std::move(problem);
  return check;
}

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view text) {
  // 2027-01-14T11:40:00Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  int y, mo, d, h, mi, s;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) ||
      !Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // 2028-02-29 passes, while 2027-02-29 and 2100-02-29 are refused.
  if (d > kDays[mo - 1] + (mo == 2 && IsLeap(y) ? 1 : 0)) return std::nullopt;
  // The day count is 64-bit, so times after 2038 do not overflow. 2027-01-14T11:40:00Z is day
  // 20832 plus 42000 seconds, which gives 1799926800.
  return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
         mi * 60 + s;
}

std::string FormatUtcTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 needs a step back: -1 becomes day -1 with
  // 86399 seconds left, 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first keeps the last day of an era in its year: 146096 becomes
  // 145999, and 145999 / 365 is 399, where the plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
  // adds the year that DaysFromCivil took away for them.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  auto two = [](int64_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string year = std::to_string(y);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + two(m) + "-" + two(d) + "T" + two(rest / 3600) + ":" + two(rest / 60 % 60) +
         ":" + two(rest % 60) + "Z";
}

bool VerifyAnySignature(std::string_view data, std::string_view signature_file,
                        const std::vector<std::string>& public_keys) {
  // The size is checked before the first verification, so an oversized file costs no signature
  // checks and a trailing partial signature spoils the whole file.
  if (signature_file.empty() || signature_file.size() % kSignatureSize != 0 ||
      signature_file.size() / kSignatureSize > kMaxSignatures) {
    return false;
  }
  for (size_t at = 0; at < signature_file.size(); at += kSignatureSize) {
    for (const std::string& key : public_keys) {
      // One matching pair is enough. During a key change, a launcher that knows only the old key
      // and one that knows only the new key can both accept the same file.
      if (VerifyLauncherSignature(data, signature_file.substr(at, kSignatureSize), key))
        return true;
    }
  }
  return false;
}

std::optional<ListIndex> ParseListIndex(std::string_view text, std::string& error) {
  ListIndex index;
  size_t number = 0;
  for (const std::string& line : SplitListLines(text)) {
    // Empty lines are counted too, so the number in an error is the line's real position.
    ++number;
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(number) + " of " + kListIndexFile;
    if (eq == std::string::npos || eq == 0) {
      error = where + " is not name=hash";
      return std::nullopt;
    }
    const std::string name = platform::AsciiLower(line.substr(0, eq));
    // Nothing is trimmed here, so a blank before or after the hash makes its length wrong and the
    // line is refused.
    const std::string_view hash = std::string_view(line).substr(eq + 1);
    // Only plain file names of the tree's top folder: nothing a path could be made of.
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") {
      error = where + " names no list file of the tree";
      return std::nullopt;
    }
    if (!IsSha256Hex(hash)) {
      error = where + " has no SHA-256 of 64 hexadecimal digits";
      return std::nullopt;
    }
    // Names are already in lower case, so "A.txt" and "a.txt" collide here. Refusing the second
    // keeps one file from being bound to two hashes.
    if (!index.emplace(name, platform::AsciiUpper(hash)).second) {
      error = where + " names " + shell::PrintableText(name) + " a second time";
      return std::nullopt;
    }
  }
  return index;
}

std::string FormatListIndex(const ListIndex& index) {
  std::string out;
  // The map keeps names sorted, so equal indexes give identical bytes and therefore the same
  // SHA-256.
  for (const auto& [name, hash] : index) out += name + "=" + hash + "\r\n";
  return out;
}

std::optional<std::string> DocumentValue(const std::vector<std::string>& lines,
                                         std::string_view name) {
  for (const std::string& line : lines) {
    if (IsName(line, name)) {
      // The split is at the first '=', so the '=' padding at the end of a Base64 key stays in the
      // value. A name with nothing after it gives an empty string, not nullopt.
      return std::string(shell::TrimBlanks(std::string_view(line).substr(line.find('=') + 1)));
    }
  }
  return std::nullopt;
}

std::string DocumentDigest(const std::vector<std::string>& lines) {
  std::string kept;
  for (const std::string& line : lines) {
    // With these two lines left out, a document signed again with a later Expires keeps its digest
    // and passes the same-Version comparison in CheckVersionDocument.
    if (IsName(line, kExpiresKey) || IsName(line, kNextSignKeyKey)) continue;
    kept += line + "\r\n";
  }
  return Sha256Hex(kept);
}

bool ClaimsSignature(const std::vector<std::string>& lines) {
  // Presence alone counts: a line "Expires=" without a value is still a claim.
  return DocumentValue(lines, kListsHashKey) || DocumentValue(lines, kExpiresKey);
}

DocumentCheck CheckVersionDocument(std::string_view text,
                                   const std::optional<std::string>& signature_file,
                                   const TrustState& trust) {
  DocumentCheck check;
  // The verdict is still kUnsigned at this point, so the early returns of check report an unsigned
  // document and not an accepted one.
  if (trust.keys.empty()) return check;
  const std::vector<std::string> lines = SplitListLines(text);
  if (!trust.required && !ClaimsSignature(lines)) return check;
  if (!signature_file) {
    if (!trust.required) return check;  // claimed but not published: taken as unsigned
    return Refuse(check, DocumentVerdict::kBadSignature, std::string(kSignatureFile) + " missing");
  }
  // The signature covers the text exactly as downloaded; rebuilding it from the split lines could
  // change line ends and break a valid signature.
  if (!VerifyAnySignature(text, *signature_file, trust.keys)) {
    return Refuse(check, DocumentVerdict::kBadSignature,
                  "the signature does not verify with a trusted key");
  }
  // From here on the content is the service's own; it must still be complete and current.
  const std::optional<std::string> version = DocumentValue(lines, "Version");
  const std::optional<int32_t> number = version ? shell::ParseInteger(*version) : std::nullopt;
  if (!number || *number < 0) return Refuse(check, DocumentVerdict::kMalformed, "no valid Version");
  check.version = *number;
  const std::optional<std::string> hash = DocumentValue(lines, kListsHashKey);
  if (!hash || !IsSha256Hex(*hash)) {
    return Refuse(check, DocumentVerdict::kMalformed, "no valid ListsHash");
  }
  // Upper case matches what Sha256Hex returns, so the two can be compared directly.
  check.lists_hash = platform::AsciiUpper(*hash);
  const std::optional<std::string> expires_text = DocumentValue(lines, kExpiresKey);
  const std::optional<int64_t> expires = expires_text ? ParseUtcTime(*expires_text) : std::nullopt;
  if (!expires) return Refuse(check, DocumentVerdict::kMalformed, "no valid Expires");
  if (const std::optional<std::string> next = DocumentValue(lines, kNextSignKeyKey)) {
    const std::optional<std::string> raw = Base64Decode(*next);
    if (!raw || raw->size() != 32) {
      return Refuse(check, DocumentVerdict::kMalformed, "NextSignKey is not an Ed25519 key");
    }
    // The successor key is only reported here, not recorded, and it is filled in before the expiry
    // and rollback checks, so the verdict must be looked at before it is used.
    check.next_key = *next;
  }
  check.digest = DocumentDigest(lines);
  // A document whose Expires equals the current second is already expired.
  if (*expires <= trust.now) {
    return Refuse(check, DocumentVerdict::kExpired, "expired at " + *expires_text);
  }
  // The higher of the two versions sets the limit: with 12 installed and 10 accepted, Version 11
  // is refused and 12 passes.
  if (check.version < trust.installed_version || check.version < trust.accepted_version) {
    return Refuse(check, DocumentVerdict::kRollback,
                  "Version " + std::to_string(check.version) + " is older than update " +
                      std::to_string(std::max(trust.installed_version, trust.accepted_version)));
  }
  // The same Version may come again only with the same digest. Without a recorded digest there is
  // nothing to compare, and a higher Version may change freely.
  if (check.version == trust.accepted_version && !trust.accepted_digest.empty() &&
      check.digest != trust.accepted_digest) {
    return Refuse(check, DocumentVerdict::kRollback,
                  "the content signed for Version " + std::to_string(check.version) +
                      " differs from what was accepted before");
  }
  check.verdict = DocumentVerdict::kAccepted;
  return check;
}

}  // namespace update

#include "update/signed_updates.h"

#include <optional>

#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "update/downloads.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/signed_document.h"
#include "update/transfer_limits.h"

namespace update {
namespace {

using shell::App;

constexpr const char* kSignedVersionSetting = "SignedVersion";
constexpr const char* kSignedDigestSetting = "SignedDigest";

// What the run accepted: the list bindings of a signed document.
struct Accepted {
  bool is_signed = false;
  std::string lists_hash;
  std::optional<ListIndex> index;  // fetched on first use
};

Accepted& State() {
  static Accepted state;
  return state;
}

void Fail(const std::string& text) { shell::LogMessage(text, shell::kRed, shell::kPlain, true); }

// version.ini.sig as published; nullopt when it cannot be had.
std::optional<std::string> FetchSignature() {
  const std::string local = App().LauncherDir + kSignatureFile;
  std::optional<std::string> data;
  try {
    if (GetInetFile(true, std::string(kSignatureFile) + "?rand=" + RandValue(), local, false,
                    Limits().signature_body)) {
      // A file larger than any signature set is refused without reading it.
      data = platform::FileSize(local) <= int64_t(kSignatureSize * kMaxSignatures)
                 ? platform::ReadWholeFile(local)
                 : std::string();
    }
  } catch (const std::exception& e) {
    shell::TraceLog(std::string(kSignatureFile) + ": " + e.what());
    data.reset();
  }
  platform::DeleteFile(local);
  return data;
}

// The list index of the accepted document, fetched and checked against ListsHash once.
const ListIndex* Index(std::string& problem) {
  Accepted& state = State();
  if (state.index) return &*state.index;
  const std::string text =
      DownloadText(shell::Servers().UpdateServerUrl + kListIndexFile + "?rand=" + RandValue());
  if (Sha256Hex(text) != state.lists_hash) {
    problem = std::string(kListIndexFile) + " does not match ListsHash";
    return nullptr;
  }
  state.index = ParseListIndex(text, problem);
  return state.index ? &*state.index : nullptr;
}

bool ListMatches(const std::string& name, const std::string& target, std::string& problem) {
  const ListIndex* index = Index(problem);
  if (index == nullptr) return false;
  auto found = index->find(platform::AsciiLower(name));
  if (found == index->end()) {
    problem = name + " is not in " + kListIndexFile;
    return false;
  }
  if (Sha256FileHex(target) != found->second) {
    problem = name + " does not match its SHA-256 in " + kListIndexFile;
    return false;
  }
  return true;
}

}  // namespace

void ResetAcceptedDocument() { State() = Accepted(); }

bool DocumentIsSigned() { return State().is_signed; }

bool AcceptVersionDocument(const std::string& text) {
  ResetAcceptedDocument();
  TrustState trust;
  trust.keys = TrustedSigningKeys();
  if (trust.keys.empty() || text.empty()) return true;  // an empty text is not used at all
  trust.required = RequireSignedUpdates();
  std::optional<std::string> signature;
  if (trust.required || ClaimsSignature(SplitListLines(text))) {
    signature = FetchSignature();
    if (!signature && App().StopRequested) {
      Fail("отменено");
      return false;
    }
  }
  trust.now = platform::UnixTimeNow();
  trust.installed_version = App().CurrentVersion;
  trust.accepted_version = shell::ReadIniInteger(shell::kOptions, kSignedVersionSetting, 0);
  trust.accepted_digest = shell::ReadIniString(shell::kOptions, kSignedDigestSetting, "");
  const DocumentCheck check = CheckVersionDocument(text, signature, trust);
  if (!check.problem.empty()) shell::TraceLog("version.ini: " + check.problem);
  switch (check.verdict) {
    case DocumentVerdict::kUnsigned:
      return true;
    case DocumentVerdict::kBadSignature:
      Fail(kBadSignatureMsg);
      return false;
    case DocumentVerdict::kMalformed:
      Fail(kMalformedDocumentMsg);
      return false;
    case DocumentVerdict::kExpired:
      Fail(kExpiredDocumentMsg);
      return false;
    case DocumentVerdict::kRollback:
      Fail(kRollbackDocumentMsg);
      return false;
    case DocumentVerdict::kAccepted:
      break;
  }
  Accepted& state = State();
  state.is_signed = true;
  state.lists_hash = check.lists_hash;
  if (check.version != trust.accepted_version || check.digest != trust.accepted_digest) {
    shell::WriteIniInteger(shell::kOptions, kSignedVersionSetting,
                           static_cast<int32_t>(check.version));
    shell::WriteIniString(shell::kOptions, kSignedDigestSetting, check.digest);
  }
  // Signed by a key already trusted, so the successor it names is the service's choice.
  if (!check.next_key.empty()) RecordTrustedSigningKey(check.next_key);
  return true;
}

bool GetBoundListFile(const std::string& url, const std::string& name, const std::string& target) {
  shell::TransferScope transfer;  // a fetch again after a mismatch counts as a retry
  for (;;) {
    const bool ok = GetInetFile(true, url, target, false, Limits().list_body);
    if (!ok || !State().is_signed) return ok;
    std::string problem;
    if (ListMatches(name, target, problem)) return true;
    shell::TraceLog(problem);
    // Another server (or a later try) may serve the right file and index.
    State().index.reset();
    if (App().StopRequested || !shell::ShowDownloadError(std::string(kFileRetryText) + name +
                                                         "\r\n" + kListMismatchText)) {
      Fail(std::string(kFileRetryText) + name + ": " + kListMismatchText);
      return false;
    }
  }
}

}  // namespace update

#include "update/signed_updates.h"

#include <functional>
#include <optional>

#include "net/downloads.h"
#include "net/transfer_limits.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "shell/server_list.h"
#include "shell/settings.h"
#include "shell/shell_texts.h"
#include "update/list_file.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/signed_document.h"
#include "update/signed_release.h"

namespace update {
namespace {

using shell::App;

using shell::setting::kSignedDigest;
using shell::setting::kSignedReleaseDigest;
using shell::setting::kSignedVersion;

// What the run accepted: the list bindings of a signed document, and the launcher files of a
// signed.ini.
struct Accepted {
  bool is_signed = false;
  std::string lists_hash;
  std::optional<ListIndex> index;  // fetched on first use
  bool binds_launchers = false;
  std::map<std::string, SignedLauncherFile> launchers;
  bool list_mismatch = false;  // the last bound list was given up as not matching
};

Accepted& State() {
  static Accepted state;
  return state;
}

void Fail(const std::string& text) { shell::LogMessage(text, shell::kRed, shell::kPlain, true); }

// The signature document `name` as published; nullopt when it cannot be had. A file larger than
// `limit` is refused without reading it (an empty text, which no check accepts).
std::optional<std::string> FetchSigned(const char* name, size_t limit) {
  const std::string local = App().LauncherDir + name;
  std::optional<std::string> data;
  try {
    // The transfer itself ends past the bound, so a huge answer is never written whole.
    if (net::GetInetFile(true, std::string(name) + "?rand=" + net::RandValue(), local, false,
                         limit)) {
      data = platform::FileSize(local) <= int64_t(limit) ? platform::ReadWholeFile(local)
                                                         : std::string();
    }
  } catch (const std::exception& e) {
    shell::TraceLog(std::string(name) + ": " + e.what());
    data.reset();
  }
  platform::DeleteFile(local);
  return data;
}

// The list index of the accepted document, fetched and checked against ListsHash once.
const ListIndex* Index(std::string& problem) {
  Accepted& state = State();
  if (state.index) return &*state.index;
  const std::string text = net::DownloadText(shell::Servers().UpdateServerUrl + kListIndexFile +
                                             "?rand=" + net::RandValue());
  if (Sha256Hex(text) != state.lists_hash) {
    problem = std::string(kListIndexFile) + " does not match ListsHash";
    return nullptr;
  }
  state.index = ParseListIndex(text, problem);
  return state.index ? &*state.index : nullptr;
}

// Whether `name` is bound by the signed list index with the digest `sha256` gives (asked only
// once the name is found).
bool BoundInIndex(const std::string& name, const std::function<std::string()>& sha256,
                  std::string& problem) {
  const ListIndex* index = Index(problem);
  if (index == nullptr) return false;
  auto found = index->find(platform::AsciiLower(name));
  if (found == index->end()) {
    problem = name + " is not in " + kListIndexFile;
    return false;
  }
  if (sha256() != found->second) {
    problem = name + " does not match its SHA-256 in " + kListIndexFile;
    return false;
  }
  return true;
}

bool ListMatches(const std::string& name, const std::string& target, std::string& problem) {
  return BoundInIndex(
      name, [&] { return Sha256FileHex(target); }, problem);
}

}  // namespace

void ResetAcceptedDocument() { State() = Accepted(); }

bool FileIsBound(const std::string& name, std::string_view data, std::string& problem) {
  if (!State().is_signed) return true;
  return BoundInIndex(
      name, [&] { return Sha256Hex(data); }, problem);
}

bool DocumentIsSigned() { return State().is_signed; }

bool AcceptVersionDocument(const std::string& text) {
  ResetAcceptedDocument();
  TrustState trust;
  trust.keys = TrustedSigningKeys();
  if (trust.keys.empty() || text.empty()) return true;  // an empty text is not used at all
  trust.required = RequireSignedUpdates();
  // A version.ini of the earlier form carries its signing lines and is signed itself; one of
  // today's form holds only what an unsigned server writes, and signed.ini beside it binds it.
  const bool earlier_form = ClaimsSignature(SplitListLines(text));
  std::optional<std::string> signature;
  if (trust.required || earlier_form) {
    signature = earlier_form ? FetchSigned(kSignatureFile, kSignatureSize * kMaxSignatures)
                             : FetchSigned(kSignedReleaseFile, kMaxSignedReleaseSize);
    if (!signature && App().StopRequested) {
      Fail(shell::kStepCancelled);
      return false;
    }
  }
  trust.now = platform::UnixTimeNow();
  trust.installed_version = App().CurrentVersion;
  trust.accepted_version = shell::ReadSetting(kSignedVersion);
  trust.accepted_digest = shell::ReadSetting(kSignedDigest);
  trust.accepted_release_digest = shell::ReadSetting(kSignedReleaseDigest);
  const DocumentCheck check = !earlier_form && trust.required
                                  ? CheckSignedRelease(text, signature, trust)
                                  : CheckVersionDocument(text, signature, trust);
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
  state.binds_launchers = check.binds_launchers;
  state.launchers = check.launchers;
  // Each form keeps its own digest; the other form's one is of an older Version once it changed.
  const shell::TextSetting& own = check.binds_launchers ? kSignedReleaseDigest : kSignedDigest;
  const shell::TextSetting& other = check.binds_launchers ? kSignedDigest : kSignedReleaseDigest;
  const std::string& accepted =
      check.binds_launchers ? trust.accepted_release_digest : trust.accepted_digest;
  if (check.version != trust.accepted_version || check.digest != accepted) {
    shell::WriteSetting(kSignedVersion, static_cast<int32_t>(check.version));
    shell::WriteSetting(own, check.digest);
    if (check.version != trust.accepted_version && !shell::ReadSetting(other).empty()) {
      shell::WriteSetting(other, "");
    }
  }
  // Signed by a key already trusted, so the successor it names is the service's choice.
  if (!check.next_key.empty()) RecordTrustedSigningKey(check.next_key);
  return true;
}

bool BindsLauncherFiles() { return State().binds_launchers; }

const SignedLauncherFile* SignedLauncher(const std::string& name) {
  const Accepted& state = State();
  auto found = state.launchers.find(platform::AsciiLower(name));
  return found == state.launchers.end() ? nullptr : &found->second;
}

bool ListMismatchReported() { return State().list_mismatch; }

bool GetBoundListFile(const std::string& url, const std::string& name, const std::string& target) {
  shell::TransferScope transfer;  // a fetch again after a mismatch counts as a retry
  State().list_mismatch = false;
  for (;;) {
    const bool ok = net::GetInetFile(true, url, target, false, net::Limits().list_body);
    if (!ok || !State().is_signed) return ok;
    std::string problem;
    if (ListMatches(name, target, problem)) return true;
    shell::TraceLog(problem);
    // Another server (or a later try) may serve the right file and index.
    State().index.reset();
    if (App().StopRequested || !shell::ShowDownloadError(std::string(net::kFileRetryText) + name +
                                                         "\r\n" + kListMismatchText)) {
      Fail(std::string(net::kFileRetryText) + name + ": " + kListMismatchText);
      State().list_mismatch = true;
      return false;
    }
  }
}

}  // namespace update

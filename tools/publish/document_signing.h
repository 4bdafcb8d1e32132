#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/signed_release.h"
#include "version_document.h"

namespace publish {

// How the update documents are signed: signed.ini beside version.ini binds version.ini (which
// holds only what an unsigned release writes) by its SHA-256, the list index lists.sha256
// (SHA-256 of every list file) and every published launcher file with its build, says until when
// it is valid, and carries one Ed25519 signature per key.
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

// The launcher files a tree may publish, one per platform.
inline constexpr const char* kLauncherNames[] = {"launcher.exe", "launcher"};

// True when the tree's documents are signed (signed.ini, or version.ini.sig of the earlier form).
bool TreeIsSigned(const std::filesystem::path& server);

// The tree's signed.ini as it stands (not verified: it is the operator's own); nullopt when there
// is none or it cannot be read.
std::optional<update::SignedRelease> ReadTreeRelease(const std::filesystem::path& server);

// The successor key the tree announces now: its signed.ini's, else the NextSignKey= line of a
// version.ini of the earlier form (`version_text`); "" when none.
std::string AnnouncedNextKey(const std::optional<update::SignedRelease>& release,
                             std::string_view version_text);

// The build of a launcher file left from an earlier release: the one `release` binds it to when
// it is the same file (`sha256`), else `fallback` (the tree's LauncherVer).
int64_t EarlierLauncherBuild(const std::optional<update::SignedRelease>& release,
                             const std::string& name, const std::string& sha256, int64_t fallback);

// The text of signed.ini binding `version_text`, `list_index` and `launchers`, with the successor
// key `announced` unless `signing` replaces or withdraws it, signed with every key.
std::string SignedReleaseText(std::string_view version_text, std::string_view list_index,
                              const std::map<std::string, update::SignedLauncherFile>& launchers,
                              const std::string& announced, const DocumentSigning& signing,
                              int64_t now);

// One signature per key over `data`, in the keys' order (a launcher file's ".sig").
std::string SignDocument(std::string_view data, const std::vector<std::string>& keys);

// `document` without the signing lines of the earlier form (ListsHash=, Expires=, NextSignKey=),
// every other line kept as it was, with CR LF line ends; with `servers`, the server list lines
// replaced by them.
std::string PlainVersionText(std::string_view document,
                             const std::optional<std::vector<ServerEntry>>& servers);

// What resign did.
struct ResignSummary {
  int update = 0;
  int64_t expires = 0;  // seconds since 1970 (UTC)
  size_t signatures = 0;
  std::vector<std::string> launchers;  // launcher files signed again
  bool servers_replaced = false;
  size_t servers = 0;              // in version.ini now
  std::string next_key;            // announced, Base64; empty: none
  bool version_rewritten = false;  // version.ini changed (server list, or the earlier form)
};

// launcher-publish resign: renews the list index, the expiry and the signatures of the tree's
// published documents and launcher files without a release, with `servers` as the new server
// list when given. Raises platform::Error.
ResignSummary ResignTree(const std::string& server_dir, const DocumentSigning& signing,
                         const std::optional<std::vector<ServerEntry>>& servers = std::nullopt);

// The summary as text lines, or as one JSON object.
std::string ResignSummaryText(const ResignSummary& summary);
std::string ResignSummaryJson(const ResignSummary& summary);

}  // namespace publish

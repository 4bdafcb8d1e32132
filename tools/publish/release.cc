#include "release.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cli/progress_line.h"
#include "client_scan.h"
#include "item_content.h"
#include "on_workers.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/fs_path.h"
#include "platform/text.h"
#include "signing.h"
#include "update/archive_templates.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/sha256.h"
#include "update/signed_document.h"
#include "update/signed_release.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingName = ".publish-staging";
constexpr const char* kLockName = ".publish-lock";
constexpr uintmax_t kMaxVersionFile = 64 * 1024;
// The launcher refuses a smaller download of itself.
constexpr uintmax_t kMinLauncherSize = 1000000;
// Files up to this size are held in memory between hashing and compressing (one per worker).
constexpr uint64_t kKeepInMemory = 16 << 20;
// Longest file name most file systems (and so web servers) accept.
constexpr size_t kMaxNameBytes = 255;

struct PreviousRelease {
  bool exists = false;
  std::string text;  // version.ini as published
  VersionDocument doc;
  pck::ProtectKeyRec key;
  std::unordered_map<std::string, std::string> md5;  // lower-case name -> MD5
  std::map<std::string, std::string> names;          // lower-case name -> name as listed
};

std::string ReadSmallFile(const fs::path& path, uintmax_t limit) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) throw platform::Error("Cannot read file \"" + path.string() + "\": " + ec.message());
  if (size > limit) throw platform::Error("\"" + path.string() + "\" is too large");
  std::ifstream in(path, std::ios::binary);
  std::string data(size_t(size), '\0');
  in.read(data.data(), std::streamsize(size));
  if (!in) throw platform::Error("Cannot read file \"" + path.string() + "\"");
  return data;
}

PreviousRelease ReadPreviousRelease(const fs::path& server, const std::string& password) {
  PreviousRelease prev;
  const fs::path version = server / "version.ini";
  const fs::path full_list = server / "md5files.list";
  if (!fs::exists(version)) {
    if (fs::exists(full_list)) {
      throw platform::Error("\"" + server.string() +
                            "\" holds md5files.list but no version.ini; it is not a release tree");
    }
    return prev;
  }
  prev.exists = true;
  prev.text = ReadSmallFile(version, kMaxVersionFile);
  prev.doc = ParseVersionDocument(prev.text);
  // The launcher keeps update numbers in 32 bits; the next one must still fit.
  if (prev.doc.version < 1 || prev.doc.version == INT32_MAX) {
    throw platform::Error("The previous version.ini has no valid Version");
  }
  if (!update::DecodeProtectKey(prev.doc.protect_key, password, prev.key)) {
    throw platform::Error(
        "The previous release's ProtectKey cannot be decoded with this password; give the "
        "password it was made with (--password)");
  }
  std::vector<std::string> lines;
  if (!update::ReadListFile(full_list.string(), lines, prev.key)) {
    throw platform::Error("The previous release's md5files.list cannot be read with its key");
  }
  std::string name, value;
  for (const std::string& line : lines) {
    update::SplitListLine(line, name, value);
    if (name.empty()) continue;
    const std::string unescaped = update::UnescapeListName(name);
    const std::string key = platform::LowerCase(unescaped);
    prev.md5.emplace(key, value);
    prev.names.emplace(key, unescaped);
  }
  return prev;
}

// The relative native path of an item's compressed copy: element/ + its encoded name.
fs::path CopyPath(const std::string& key) {
  fs::path path = "element";
  std::string encoded = update::EncodePath(key);
  size_t start = 0;
  for (;;) {
    size_t end = encoded.find('\\', start);
    std::string part = encoded.substr(start, end == std::string::npos ? end : end - start);
    if (part.size() > kMaxNameBytes) {
      throw platform::Error("The server-side name of \"" + key +
                            "\" has a part longer than file systems allow");
    }
    path /= part;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return path;
}

void MakeParentFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (!fs::is_directory(path.parent_path())) {
    throw platform::Error("Cannot create folder \"" + path.parent_path().string() + "\"");
  }
}

void MoveIntoPlace(const fs::path& from, const fs::path& to) {
  MakeParentFolders(to);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    throw platform::Error("Cannot move \"" + from.string() + "\" to \"" + to.string() +
                          "\": " + ec.message());
  }
}

// Per item, what the workers found.
struct ItemOutcome {
  std::string md5;
  bool listed_change = false;  // new or different from the previous release
};

class ReleaseBuilder {
 public:
  explicit ReleaseBuilder(const ReleaseOptions& options)
      : options_(options),
        server_(platform::FsPath(options.server_dir)),
        staging_(server_ / kStagingName) {}

  ReleaseSummary Run() {
    const bool dry = options_.dry_run;
    summary_.dry_run = dry;
    if (!dry) fs::create_directories(server_);
    std::unique_ptr<platform::FileStream> lock;
    // A dry run adds no lock file to a tree that has none.
    if (!dry || fs::exists(server_ / kLockName)) lock = LockTree(server_);
    if (FinishInterruptedRelease()) return summary_;
    prev_ = ReadPreviousRelease(server_, options_.password);
    summary_.previous = prev_.exists ? prev_.doc.version : 0;
    summary_.previous_key_level = prev_.exists ? prev_.key.Level : -1;
    summary_.key_level = options_.key.Level;
    summary_.key_changed = prev_.exists && !(prev_.key == options_.key);
    CheckKeyChange();
    const bool tree_signed = TreeIsSigned(server_);
    if (options_.signing.sign_keys.empty() && !options_.unsigned_release && tree_signed) {
      throw platform::Error(
          "The update documents in \"" + server_.string() +
          "\" are signed: give --sign-key PRIVATE to sign this release too, or --unsigned to "
          "publish it unsigned (launchers that require signed updates then refuse it)");
    }
    if (prev_.exists) earlier_ = ReadTreeRelease(server_);
    CheckLauncherBuild();

    std::error_code ec;
    if (!dry) {
      if (fs::exists(staging_)) {
        std::cerr << "note: removing the unfinished release left in " << staging_.string() << "\n";
        fs::remove_all(staging_, ec);
      }
      fs::create_directories(staging_);
    }

    update::InitArchiveTemplates();
    scan_ = ScanClient(options_.client_dir, options_.key,
                       prev_.exists ? std::optional<pck::ProtectKeyRec>(prev_.key) : std::nullopt);
    for (const std::string& w : scan_.warnings) {
      std::cerr << "warning: " << w << "\n";
      summary_.warnings.push_back(w);
    }
    HashAll();

    std::vector<std::string> full, changes;
    std::unordered_set<std::string> present;
    for (size_t i = 0; i < scan_.items.size(); ++i) {
      const ClientItem& item = scan_.items[i];
      const std::string line = update::EscapeListName(item.name) + "=" + outcomes_[i].md5;
      full.push_back(line);
      present.insert(item.key);
      if (outcomes_[i].listed_change) {
        changes.push_back(line);
        (prev_.md5.count(item.key) ? summary_.changed : summary_.added).push_back(item.name);
      }
    }
    for (const auto& [key, name] : prev_.names) {
      if (present.count(key) == 0) summary_.removed.push_back(name);
    }
    std::sort(summary_.removed.begin(), summary_.removed.end());
    summary_.files = full.size();
    summary_.copies = copies_;
    summary_.copy_bytes = copy_bytes_;

    // Players sent an update that changes nothing gain nothing; a new number is only for a new
    // state of the client (or of its lists, which a new key re-enciphers).
    const bool content_changed =
        !prev_.exists || !changes.empty() || !summary_.removed.empty() || summary_.key_changed;
    if (!content_changed && !DocumentsChange(tree_signed)) {
      summary_.outcome = ReleaseSummary::Outcome::kNothingChanged;
      summary_.number = summary_.previous;
      summary_.launcher_build = summary_.previous_launcher_build;
      // Copies that went missing from the tree are put back all the same.
      if (!dry) MoveStagedIntoTree();
      return summary_;
    }
    const int number = content_changed ? summary_.previous + 1 : summary_.previous;
    summary_.outcome = content_changed ? ReleaseSummary::Outcome::kPublished
                                       : ReleaseSummary::Outcome::kDocumentsOnly;
    summary_.number = number;

    std::vector<ChangedCopy> patched;
    std::unordered_set<std::string> contents;
    for (size_t i = 0; i < scan_.items.size(); ++i) {
      contents.insert(outcomes_[i].md5);
      auto before = prev_.md5.find(scan_.items[i].key);
      if (outcomes_[i].listed_change && before != prev_.md5.end())
        patched.push_back(
            {CopyPath(scan_.items[i].key), before->second, outcomes_[i].md5, scan_.items[i].size});
    }
    // Patches are made only for a real release: a dry run writes nothing, and a renewal under the
    // same number changes no file.
    if (!dry && content_changed) {
      const PatchSummary patches =
          StagePatches(server_, staging_, number, options_.delta_from, options_.jobs, patched);
      StageStaleIndexes(server_, staging_, number, contents);
      summary_.patches = patches.patches;
      summary_.patch_bytes = patches.patch_bytes;
      summary_.patched_copy_bytes = patches.copy_bytes;
    }

    const std::string version_text = MakeVersionDocument(number);
    summary_.launcher_build = options_.launcher_build.value_or(prev_.doc.launcher_ver);
    if (content_changed) {
      WriteStaged("md5files.list", update::EncodeListFile(full, options_.key));
      const std::string update_list = "update" + std::to_string(number) + ".list";
      if (number > 1) WriteStaged(update_list, update::EncodeListFile(changes, options_.key));
    }
    // Clients read every list with the key now published: a new key re-enciphers the older lists.
    if (summary_.key_changed) {
      for (int n = 2; n < number; ++n) {
        const std::string name = "update" + std::to_string(n) + ".list";
        if (!fs::exists(server_ / name)) continue;
        std::vector<std::string> lines;
        if (!update::ReadListFile((server_ / name).string(), lines, prev_.key)) {
          // Re-enciphered already by an earlier run of this release that stopped half-way.
          if (update::ReadListFile((server_ / name).string(), lines, options_.key)) continue;
          throw platform::Error("\"" + name + "\" cannot be read with the previous release's key");
        }
        WriteStaged(name, update::EncodeListFile(lines, options_.key));
      }
    }
    StageLaunchers();
    const std::string published = SignDocuments(number, version_text);
    // Written last: its presence in the staging folder marks the release as complete there.
    WriteStaged("version.ini", published);
    if (dry) return summary_;
    MoveStagedIntoTree();
    PruneHistory(server_, number, options_.delta_from);
    if (options_.signing.sign_keys.empty()) {
      // A signature of an earlier release would not match the new document.
      for (const char* name :
           {update::kSignedReleaseFile, update::kSignatureFile, update::kListIndexFile})
        fs::remove(server_ / name, ec);
    } else if (fs::remove(server_ / update::kSignatureFile, ec)) {
      // The earlier form signed version.ini itself; the plain one now is bound by signed.ini.
      std::cerr << "note: " << update::kSignatureFile << " of the earlier form removed; "
                << update::kSignedReleaseFile << " now signs the tree\n";
    }
    return summary_;
  }

 private:
  void HashAll() {
    outcomes_.assign(scan_.items.size(), {});
    uint64_t bytes = 0;
    for (const ClientItem& item : scan_.items) bytes += item.size;
    cli::ProgressLine progress("hashing and compressing: ", scan_.items.size(), bytes);
    // Each worker reads through a reader of its own.
    std::vector<std::unique_ptr<ContentReader>> readers(
        static_cast<size_t>(std::max(1, options_.jobs)));
    OnWorkers(scan_.items.size(), options_.jobs, [&](size_t i, int w) {
      std::unique_ptr<ContentReader>& reader = readers[static_cast<size_t>(w)];
      if (!reader) reader = std::make_unique<ContentReader>(scan_);
      HashOne(*reader, i);
      progress.Add(1, scan_.items[i].size);
    });
  }

  void HashOne(ContentReader& reader, size_t i) {
    const ClientItem& item = scan_.items[i];
    ItemOutcome& out = outcomes_[i];
    const fs::path rel = CopyPath(item.key);
    const bool dry = options_.dry_run;
    const std::string copy = dry ? std::string() : (staging_ / rel).string();
    auto prev = prev_.md5.find(item.key);
    if (prev == prev_.md5.end()) {
      // New: hash and compress in one pass.
      if (!dry) MakeParentFolders(staging_ / rel);
      out.md5 = HashItem(reader, item, copy);
      out.listed_change = true;
      CountCopy(copy);
      return;
    }
    // A file small enough is read once and kept until it is known whether it changed; a larger one
    // is read again to be compressed.
    std::string content;
    const bool kept = !dry && item.size <= kKeepInMemory;
    if (kept) {
      content = ReadItem(reader, item);
      out.md5 = update::Md5Hex(content);
    } else {
      out.md5 = HashItem(reader, item, "");
    }
    out.listed_change = out.md5 != prev->second;
    // A listed file whose copy went missing from the tree gets it back, unlisted.
    if (out.listed_change || !fs::exists(server_ / rel)) {
      if (!dry) {
        MakeParentFolders(staging_ / rel);
        if (kept) {
          WriteCompressedCopy(copy, content);
        } else if (HashItem(reader, item, copy) != out.md5) {
          throw platform::Error("\"" + item.name + "\" changed while it was being published");
        }
      }
      CountCopy(copy);
    }
  }

  // One compressed copy written (or, dry, to be written) at `copy`.
  void CountCopy(const std::string& copy) {
    std::error_code ec;
    const uintmax_t size = copy.empty() ? 0 : fs::file_size(copy, ec);
    ++copies_;
    copy_bytes_ += ec ? 0 : uint64_t(size);
  }

  // True when, with no client change, version.ini or signed.ini would still say something new: a
  // launcher, another server list, signing started, stopped or announcing another key.
  bool DocumentsChange(bool tree_signed) const {
    if (!options_.launchers.empty()) return true;
    if (!options_.servers.empty()) {
      const std::vector<ServerEntry>& was = prev_.doc.servers;
      const std::vector<ServerEntry>& now = options_.servers;
      if (was.size() != now.size()) return true;
      for (size_t i = 0; i < now.size(); ++i) {
        if (was[i].url != now[i].url || was[i].name != now[i].name) return true;
      }
    }
    const DocumentSigning& signing = options_.signing;
    if (signing.sign_keys.empty()) return options_.unsigned_release && tree_signed;
    if (!tree_signed) return true;
    const std::string announced = AnnouncedNextKey(earlier_, prev_.text);
    if (signing.next_key == "none") return !announced.empty();
    return !signing.next_key.empty() && signing.next_key != announced;
  }

  // Launchers install only a build above their own, so a build not above the published one would
  // reach nobody (and one below it would look like a rollback).
  void CheckLauncherBuild() {
    int published = prev_.doc.launcher_ver;
    if (earlier_) {
      for (const auto& [name, file] : earlier_->launchers) {
        published = int(std::max<int64_t>(published, file.build));
      }
    }
    summary_.previous_launcher_build = published;
    if (!options_.launcher_build || *options_.launcher_build > published) return;
    throw platform::Error("--launcher-build " + std::to_string(*options_.launcher_build) +
                          " is not above the published build " + std::to_string(published) +
                          ": launchers install only a higher build; give --launcher-build " +
                          std::to_string(published + 1) + " or more");
  }

  std::string MakeVersionDocument(int number) {
    VersionDocument doc;
    doc.version = number;
    doc.launcher_ver = options_.launcher_build.value_or(prev_.doc.launcher_ver);
    doc.protect_key = update::EncodeProtectKey(options_.key, options_.password);
    if (prev_.exists && !(prev_.key == options_.key)) {
      doc.old_protect_key = prev_.doc.protect_key;
    } else {
      // Kept while the key stays, so clients still on the older level can convert.
      doc.old_protect_key = prev_.doc.old_protect_key;
    }
    doc.servers = options_.servers.empty() ? prev_.doc.servers : options_.servers;
    std::string text = FormatVersionDocument(doc);
    CheckVersionDocumentLength(text);
    return text;
  }

  // With signing keys: stages the list index and signed.ini, which binds the version document,
  // the lists and the launcher files. The version document itself stays as it is.
  std::string SignDocuments(int number, const std::string& version_text) {
    const DocumentSigning& signing = options_.signing;
    if (signing.sign_keys.empty()) return version_text;
    summary_.signed_documents = true;
    summary_.signatures = signing.sign_keys.size();
    const int64_t now = platform::UnixTimeNow();
    summary_.expires = now + int64_t(signing.expires_days) * 86400;
    // The staged lists the index would bind are not written in a dry run.
    if (options_.dry_run) return version_text;
    const std::string index = MakeListIndex(number, [&](const std::string& name) {
      return fs::exists(staging_ / name) ? staging_ / name : server_ / name;
    });
    // The successor key the previous release announced stays announced unless replaced.
    const std::string announced = prev_.exists ? AnnouncedNextKey(earlier_, prev_.text) : "";
    WriteStaged(update::kListIndexFile, index);
    WriteStaged(update::kSignedReleaseFile,
                SignedReleaseText(version_text, index, launchers_, announced, signing, now));
    return version_text;
  }

  void StageLaunchers() {
    for (const LauncherFile& launcher : options_.launchers) {
      const fs::path source = platform::FsPath(launcher.file);
      std::error_code ec;
      const uintmax_t size = fs::file_size(source, ec);
      if (ec) throw platform::Error("Cannot read the launcher \"" + source.string() + "\"");
      if (size < kMinLauncherSize) {
        throw platform::Error("The launcher \"" + source.string() + "\" has " +
                              std::to_string(size) + " bytes; the launcher refuses a download of " +
                              "fewer than " + std::to_string(kMinLauncherSize));
      }
      const std::string data = ReadSmallFile(source, uintmax_t(1) << 31);
      WriteStaged(launcher.name + ".sig", SignDocument(data, options_.signing.sign_keys));
      WriteStaged(launcher.name, data);
      launchers_[launcher.name] = {*options_.launcher_build, update::Sha256Hex(data)};
      summary_.launchers.push_back(launcher.name);
    }
    if (options_.signing.sign_keys.empty()) return;
    // Every launcher file left from an earlier release is signed again with the keys in force
    // (a player who moved to a new key verifies it with that one) and bound at its own build.
    for (const char* name : kLauncherNames) {
      if (launchers_.count(name) != 0 || !fs::exists(server_ / name)) continue;
      const std::string data = ReadSmallFile(server_ / name, uintmax_t(1) << 31);
      const std::string sha256 = update::Sha256Hex(data);
      launchers_[name] = {EarlierLauncherBuild(earlier_, name, sha256, prev_.doc.launcher_ver),
                          sha256};
      WriteStaged(std::string(name) + ".sig", SignDocument(data, options_.signing.sign_keys));
      if (!options_.launchers.empty()) {
        std::cerr << "note: the " << name << " of build " << launchers_[name].build
                  << " stays published; launchers that require signed updates keep it at that "
                     "build, others download it again as build "
                  << *options_.launcher_build << "\n";
      }
    }
  }

  // Clients take up a new key without converting their archives unless its Level rises, and then
  // no longer read their archive tables.
  void CheckKeyChange() const {
    if (!prev_.exists || prev_.key == options_.key || options_.key.Level > prev_.key.Level) return;
    throw platform::Error(
        "The new key's Level " + std::to_string(options_.key.Level) +
        " is not higher than the previous release's Level " + std::to_string(prev_.key.Level) +
        ": clients convert their archives to a new key only when its Level rises; publish the "
        "previous key again or a new one of a higher Level");
  }

  // A staging folder that holds version.ini was complete when an earlier run stopped while moving
  // it into the tree, so clients may already see part of it: it is finished, whatever this run was
  // asked to do. True when that happened.
  bool FinishInterruptedRelease() {
    const fs::path staged_version = staging_ / "version.ini";
    if (!fs::exists(staged_version)) return false;
    VersionDocument staged;
    try {
      staged = ParseVersionDocument(ReadSmallFile(staged_version, kMaxVersionFile));
    } catch (const platform::Error&) {
      return false;  // not one this program wrote; the staging folder is cleared later
    }
    int current = 0;
    if (fs::exists(server_ / "version.ini")) {
      current =
          ParseVersionDocument(ReadSmallFile(server_ / "version.ini", kMaxVersionFile)).version;
    }
    // current + 1: a new update; current: documents renewed under the same number.
    if (staged.version != current + 1 && staged.version != current) return false;
    summary_.outcome = ReleaseSummary::Outcome::kFinished;
    summary_.number = staged.version;
    summary_.previous = current;
    if (!options_.dry_run) {
      MoveStagedIntoTree();
      PruneHistory(server_, staged.version, options_.delta_from);
    }
    return true;
  }

  // Moves everything staged into the tree: the copies first, then the launchers, the update lists,
  // md5files.list with the list index, the signature and version.ini last, so that a client that
  // reads the new version document finds everything it names. Moving again what is left finishes an
  // interrupted move.
  void MoveStagedIntoTree() {
    std::vector<std::pair<int, fs::path>> files;  // (order, path relative to the staging folder)
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging_)) {
      if (!entry.is_regular_file()) continue;
      const fs::path rel = entry.path().lexically_relative(staging_);
      int order = 1;
      if (*rel.begin() == "element") {
        order = 0;
      } else if (rel == "version.ini") {
        order = 5;
      } else if (rel == update::kSignedReleaseFile) {
        order = 4;
      } else if (rel == "md5files.list" || rel == update::kListIndexFile) {
        order = 3;
      } else if (rel.extension() == ".list") {
        order = 2;
      }
      files.emplace_back(order, rel);
    }
    std::sort(files.begin(), files.end());
    try {
      for (const auto& [order, rel] : files) MoveIntoPlace(staging_ / rel, server_ / rel);
    } catch (const platform::Error& e) {
      throw platform::Error(std::string(e.what()) +
                            "; the release is partly in the tree: run release again to finish it");
    }
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }

  void WriteStaged(const std::string& name, std::string_view data) {
    if (fs::path(name).extension() == ".list") summary_.lists.push_back(name);
    if (options_.dry_run) return;
    platform::WriteFileAtomically((staging_ / name).string(), data);
  }

  const ReleaseOptions& options_;
  const fs::path server_;
  const fs::path staging_;
  PreviousRelease prev_;
  ClientScan scan_;
  std::vector<ItemOutcome> outcomes_;
  std::optional<update::SignedRelease> earlier_;  // the tree's signed.ini before this release
  std::map<std::string, update::SignedLauncherFile> launchers_;  // what signed.ini binds
  ReleaseSummary summary_;
  std::atomic<size_t> copies_{0};
  std::atomic<uint64_t> copy_bytes_{0};
};

}  // namespace

ReleaseSummary RunRelease(const ReleaseOptions& options) { return ReleaseBuilder(options).Run(); }

std::unique_ptr<platform::FileStream> LockTree(const fs::path& server) {
  const fs::path lock = server / kLockName;
  { std::ofstream touch(lock, std::ios::app); }
  try {
    return platform::FileStream::Open(lock.string(), platform::OpenMode::kWriteExclusive);
  } catch (const platform::Error&) {
    throw platform::Error("Another release is being written into \"" + server.string() + "\"");
  }
}

bool HasUnfinishedRelease(const fs::path& server) {
  return fs::exists(server / kStagingName / "version.ini");
}

}  // namespace publish

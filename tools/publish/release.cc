#include "release.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "client_scan.h"
#include "item_content.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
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
    prev.md5.emplace(platform::LowerCase(update::UnescapeListName(name)), value);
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
      : options_(options), server_(options.server_dir), staging_(server_ / kStagingName) {}

  void Run() {
    fs::create_directories(server_);
    auto lock = LockTree(server_);
    if (FinishInterruptedRelease()) return;
    prev_ = ReadPreviousRelease(server_, options_.password);
    CheckKeyChange();
    if (options_.signing.sign_keys.empty() && !options_.unsigned_release && TreeIsSigned(server_)) {
      throw platform::Error(
          "The update documents in \"" + server_.string() +
          "\" are signed: give --sign-key PRIVATE to sign this release too, or --unsigned to "
          "publish it unsigned (launchers that require signed updates then refuse it)");
    }
    const int number = prev_.exists ? prev_.doc.version + 1 : 1;

    std::error_code ec;
    if (fs::exists(staging_)) {
      std::cerr << "note: removing the unfinished release left in " << staging_.string() << "\n";
      fs::remove_all(staging_, ec);
    }
    fs::create_directories(staging_);

    update::InitArchiveTemplates();
    scan_ = ScanClient(options_.client_dir, options_.key);
    for (const std::string& w : scan_.warnings) std::cerr << "warning: " << w << "\n";
    HashAll();

    std::vector<std::string> full, changes;
    std::unordered_set<std::string> present;
    size_t added = 0, changed = 0;
    for (size_t i = 0; i < scan_.items.size(); ++i) {
      const ClientItem& item = scan_.items[i];
      const std::string line = update::EscapeListName(item.name) + "=" + outcomes_[i].md5;
      full.push_back(line);
      present.insert(item.key);
      if (outcomes_[i].listed_change) {
        changes.push_back(line);
        (prev_.md5.count(item.key) ? changed : added)++;
      }
    }
    size_t removed = 0;
    for (const auto& [key, md5] : prev_.md5) removed += present.count(key) == 0;

    std::vector<ChangedCopy> patched;
    std::unordered_set<std::string> contents;
    for (size_t i = 0; i < scan_.items.size(); ++i) {
      contents.insert(outcomes_[i].md5);
      auto before = prev_.md5.find(scan_.items[i].key);
      if (outcomes_[i].listed_change && before != prev_.md5.end())
        patched.push_back(
            {CopyPath(scan_.items[i].key), before->second, outcomes_[i].md5, scan_.items[i].size});
    }
    const PatchSummary patches =
        StagePatches(server_, staging_, number, options_.delta_from, options_.jobs, patched);
    StageStaleIndexes(server_, staging_, number, contents);

    const std::string version_text = MakeVersionDocument(number);
    WriteStaged("md5files.list", update::EncodeListFile(full, options_.key));
    const std::string update_list = "update" + std::to_string(number) + ".list";
    if (number > 1) WriteStaged(update_list, update::EncodeListFile(changes, options_.key));
    // Clients read every list with the key now published: a new key re-enciphers the older lists.
    if (prev_.exists && !(prev_.key == options_.key)) {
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

    std::cout << "Update " << number << " published: " << full.size() << " files";
    if (number > 1) {
      std::cout << ", " << changed << " changed, " << added << " added, " << removed << " removed";
    }
    std::cout << "\n";
    if (patches.patches > 0) {
      std::cout << patches.patches << " patches of " << patches.patch_bytes
                << " bytes for changed files whose whole copies have " << patches.copy_bytes
                << " bytes\n";
    }
  }

 private:
  void HashAll() {
    outcomes_.assign(scan_.items.size(), {});
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::string error;
    auto worker = [&] {
      try {
        ContentReader reader(scan_);
        for (;;) {
          const size_t i = next++;
          if (i >= scan_.items.size() || failed) return;
          HashOne(reader, i);
        }
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!failed.exchange(true)) error = e.what();
      }
    };
    const int jobs = std::max(1, options_.jobs);
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    if (failed) throw platform::Error(error);
  }

  void HashOne(ContentReader& reader, size_t i) {
    const ClientItem& item = scan_.items[i];
    ItemOutcome& out = outcomes_[i];
    const fs::path rel = CopyPath(item.key);
    const std::string copy = (staging_ / rel).string();
    auto prev = prev_.md5.find(item.key);
    if (prev == prev_.md5.end()) {
      // New: hash and compress in one pass.
      MakeParentFolders(staging_ / rel);
      out.md5 = HashItem(reader, item, copy);
      out.listed_change = true;
      return;
    }
    // A file small enough is read once and kept until it is known whether it changed; a larger one
    // is read again to be compressed.
    std::string content;
    const bool kept = item.size <= kKeepInMemory;
    if (kept) {
      content = ReadItem(reader, item);
      out.md5 = update::Md5Hex(content);
    } else {
      out.md5 = HashItem(reader, item, "");
    }
    out.listed_change = out.md5 != prev->second;
    // A listed file whose copy went missing from the tree gets it back, unlisted.
    if (out.listed_change || !fs::exists(server_ / rel)) {
      MakeParentFolders(staging_ / rel);
      if (kept) {
        WriteCompressedCopy(copy, content);
      } else if (HashItem(reader, item, copy) != out.md5) {
        throw platform::Error("\"" + item.name + "\" changed while it was being published");
      }
    }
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
    const std::string index = MakeListIndex(number, [&](const std::string& name) {
      return fs::exists(staging_ / name) ? staging_ / name : server_ / name;
    });
    // The successor key the previous release announced stays announced unless replaced.
    const std::string announced = prev_.exists ? AnnouncedNextKey(earlier_, prev_.text) : "";
    WriteStaged(update::kListIndexFile, index);
    WriteStaged(update::kSignedReleaseFile,
                SignedReleaseText(version_text, index, launchers_, announced, signing,
                                  platform::UnixTimeNow()));
    return version_text;
  }

  void StageLaunchers() {
    for (const LauncherFile& launcher : options_.launchers) {
      const fs::path source = launcher.file;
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
    }
    if (options_.signing.sign_keys.empty()) return;
    // Every launcher file left from an earlier release is signed again with the keys in force
    // (a player who moved to a new key verifies it with that one) and bound at its own build.
    earlier_ = ReadTreeRelease(server_);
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
    if (staged.version != current + 1) return false;
    MoveStagedIntoTree();
    PruneHistory(server_, staged.version, options_.delta_from);
    std::cout << "Update " << staged.version
              << " published: finished what an interrupted run had left half moved into the "
                 "tree (the client folder was not read this time)\n";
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
};

}  // namespace

void RunRelease(const ReleaseOptions& options) { ReleaseBuilder(options).Run(); }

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

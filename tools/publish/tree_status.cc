/*
 * Checks a published server tree the way a launcher would meet it and reports the findings as text
 * or JSON. InspectTree runs one Inspector, whose steps share state: the version document yields
 * the key and the update number, these let the lists be read, and the lists say which compressed
 * copies must exist and what they expand to. The signing step then compares its hashes with the
 * version text and the lists found, and passes the parsed release on to the launcher step.
 * Findings are gathered as problem and warning strings, so one pass can show many of them, but a
 * version document that cannot be used ends the run early.
 */
#include "tree_status.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "cli/json_text.h"
#include "document_signing.h"
#include "guild_icon_files.h"
#include "net/download_workers.h"
#include "net/transfer_limits.h"
#include "pck/zlib_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/fs_path.h"
#include "platform/text.h"
#include "release.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/protect_key.h"
#include "update/sha256.h"
#include "update/signed_document.h"
#include "update/signed_release.h"
#include "version_document.h"

namespace publish {

using cli::JsonArray;
using cli::JsonObject;
using cli::JsonString;
namespace {

namespace fs = std::filesystem;

// A signature that runs out within this many days is worth a warning.
constexpr int64_t kExpiryWarningDays = 7;
// Problems listed one by one; more are counted.
constexpr size_t kMaxProblems = 200;
// Missing update lists named one by one before the rest are named as a range.
constexpr int kMaxMissingLists = 20;
// The launcher refuses a download of itself smaller than this.
constexpr uint64_t kMinLauncherSize = 1000000;

// An empty result can mean an empty file, one whose size cannot be read or one over the limit;
// too_large tells the last case apart. The size is checked before the read so that an oversized
// file is not loaded. A file of exactly `limit` bytes is accepted.
std::string FileText(const fs::path& path, uint64_t limit, bool& too_large) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  too_large = !ec && size > limit;
  if (ec || too_large) return {};
  return platform::ReadWholeFile(path.string());
}

// What a list costs the launcher, read line by line as it reads it.
struct ListReading {
  // Stays false when the list is missing, over the size bound or raises while being read, so
  // callers can skip judging a partial reading.
  bool readable = false;
  bool too_many_lines = false;
  size_t lines = 0;
  uint64_t held = 0;  // HeldListLineBytes over its lines
};

// Keeps references to the options and the status, so both must outlive it. Findings and the count
// of extra problems add up over the object's life: use one Inspector for one run.
class Inspector {
 public:
  Inspector(const StatusOptions& options, TreeStatus& status)
      : options_(options), status_(status), root_(platform::FsPath(options.server_dir)) {}

  // The order matters. ReadVersion sets the key, the document and the raw version text; ReadLists
  // fills expected_ for CheckCopies and status_.lists for CheckListIndex; CheckSigning sets
  // release_, which CheckLaunchers needs to know what is bound.
  void Run() {
    if (!fs::is_directory(root_)) {
      throw platform::Error("\"" + options_.server_dir + "\" is not a folder");
    }
    if (HasUnfinishedRelease(root_)) {
      Problem("an interrupted release waits in the staging folder: run release to finish it");
    }
    // Without a key and an update number the lists can be neither named nor deciphered, so the
    // later steps do not run and their part of the status keeps its defaults.
    if (!ReadVersion()) return;
    ReadLists();
    CheckCopies();
    CheckSigning();
    CheckLaunchers();
    CheckIcons();
  }

 private:
  // A badly damaged tree could name millions of problems: the first ones are kept, the rest
  // counted.
  void Problem(const std::string& text) {
    if (status_.problems.size() < kMaxProblems) {
      status_.problems.push_back(text);
    } else if (++more_problems_ == 1) {
      // An empty slot is added once, right after the kept problems, and rewritten below on each
      // further call. With 205 problems the list holds the first 200 and then "... and 5 more
      // problems".
      status_.problems.push_back("");
    }
    if (more_problems_ > 0) {
      status_.problems.back() = "... and " + std::to_string(more_problems_) + " more problems";
    }
  }
  void Warning(const std::string& text) { status_.warnings.push_back(text); }

  // Returns false when the rest cannot be checked: no file, a document that does not parse, a
  // version below 1 or a key that does not decode. A document that is too long or an old key that
  // does not decode is recorded and the run goes on.
  bool ReadVersion() {
    const fs::path path = root_ / "version.ini";
    if (!fs::exists(path)) {
      Problem("no version.ini: nothing is published here");
      return false;
    }
    bool too_large = false;
    // The text is kept as a member because CheckSigning later compares its hash with the one in
    // the signed release.
    version_text_ = FileText(path, 64 * 1024, too_large);
    status_.version_chars = version_text_.size();
    // The limit is exclusive: a document of exactly kVersionDocumentLimit characters is already a
    // problem. The message asks the file for its size because the text is empty when the file was
    // too large to read.
    if (too_large || version_text_.size() >= kVersionDocumentLimit) {
      Problem("version.ini has " + std::to_string(fs::file_size(path)) +
              " characters; the launcher ignores one of " + std::to_string(kVersionDocumentLimit) +
              " or more");
    }
    try {
      doc_ = ParseVersionDocument(version_text_);
    } catch (const platform::Error& e) {
      Problem(e.what());
      return false;
    }
    status_.update = doc_.version;
    status_.launcher_ver = doc_.launcher_ver;
    status_.servers = doc_.servers.size();
    if (doc_.version < 1) {
      Problem("version.ini has no valid Version");
      return false;
    }
    pck::ProtectKeyRec key;
    if (!update::DecodeProtectKey(doc_.protect_key, options_.password, key)) {
      Problem(
          "ProtectKey cannot be decoded with this password (--password): launchers with that "
          "password stop every update run at the key step");
      return false;
    }
    key_ = key;
    status_.key_level = key.Level;
    // The old key is optional. Its level is set only if it decodes, and the text report leaves the
    // level out while it is negative.
    if (!doc_.old_protect_key.empty()) {
      pck::ProtectKeyRec old;
      if (update::DecodeProtectKey(doc_.old_protect_key, options_.password, old)) {
        status_.old_key_level = old.Level;
      } else {
        Problem("OldProtectKey cannot be decoded: players still on the older level cannot re-key");
      }
    }
    return true;
  }

  // Reads one list as the launcher does, with the bound on its lines checked here so that a list
  // over it is told from a damaged one. `each` gets every name and digest.
  ListReading ReadList(const std::string& name,
                       const std::function<void(const std::string&, const std::string&)>& each) {
    // Failures are reported here and returned as an unreadable result rather than raised, so the
    // caller goes on with the next list.
    ListReading reading;
    const fs::path path = root_ / name;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
      // For an update list the number is cut out of the name: "update12.list" has 13 characters,
      // so 2 are taken from position 6, giving "12".
      Problem(name + " is missing: players " +
              (name == "md5files.list"
                   ? std::string("cannot run a full check")
                   : "below update " + name.substr(6, name.size() - 11) + " cannot update"));
      return reading;
    }
    // Entered before the content is looked at, so a list that is too big or damaged still shows
    // its size and is still compared with the list index. A missing list gets no entry.
    status_.lists.push_back({name, 0, uint64_t(size)});
    const net::TransferLimits limits = net::Limits();
    // Both bounds apply, and the message names the smaller one, which is the one that takes
    // effect.
    if (size > uint64_t(update::kMaxListFileSize) || size > limits.list_body) {
      Problem(name + " has " + std::to_string(size) + " bytes; the launcher reads no list over " +
              std::to_string(std::min<uint64_t>(update::kMaxListFileSize, limits.list_body)));
      return reading;
    }
    try {
      // A line with a bad digest or name is reported and left out, but the callback still returns
      // true so that one bad line does not end the reading.
      reading.readable = update::ReadListLines(path.string(), key_, [&](std::string& line) {
        ++reading.lines;
        // Counted over the whole line and before the name is looked at, so lines without a name or
        // with a bad one add to the cost too.
        reading.held += update::HeldListLineBytes(line.size());
        std::string n, v;
        update::SplitListLine(line, n, v);
        if (n.empty()) return true;
        // The name is unescaped before it is checked, because the unescaped form is what is passed
        // on and later turned into a path.
        const std::string unescaped = update::UnescapeListName(n);
        if (!update::IsListedMd5(v) || !update::IsSafeListName(unescaped)) {
          Problem(name + ": the line \"" + line + "\" is not one the launcher takes");
          return true;
        }
        each(unescaped, v);
        return true;
      });
    } catch (const std::exception& e) {
      Problem(name + ": " + e.what());
      return reading;
    }
    // The last entry is still this list's, as nothing adds to status_.lists during the reading.
    // The count is stored for a failed reading too, which then shows how many lines came through.
    status_.lists.back().lines = reading.lines;
    if (!reading.readable) {
      // The line count tells the two failures apart: a reading that failed with kMaxListLines or
      // more lines passed is put down to the line bound, one with fewer to damage or a different
      // key.
      if (reading.lines >= update::kMaxListLines) {
        Problem(name + " has more than " + std::to_string(update::kMaxListLines) +
                " lines; the launcher refuses it");
      } else {
        Problem(name +
                " cannot be read with the published key (damaged, or enciphered with "
                "another key)");
      }
      return reading;
    }
    if (reading.lines > update::kMaxListLines * 3 / 4) {
      Warning(name + " has " + std::to_string(reading.lines) +
              " lines; the launcher refuses more " + "than " +
              std::to_string(update::kMaxListLines));
    }
    return reading;
  }

  // A cost over the bound is a problem, one over three quarters of it a warning. With a bound of
  // 1000, 750 says nothing, 751 to 1000 warn and 1001 is a problem. Dividing before multiplying
  // keeps a very large bound from overflowing.
  void CheckHeld(const std::string& what, uint64_t held) {
    const uint64_t bound = net::Limits().list_held;
    if (held > bound) {
      Problem(what + " costs the launcher " + std::to_string(held) + " bytes held; it refuses " +
              "more than " + std::to_string(bound));
    } else if (held > bound / 4 * 3) {
      Warning(what + " costs the launcher " + std::to_string(held) + " bytes held, near its " +
              "bound of " + std::to_string(bound));
    }
  }

  void ReadLists() {
    // A player at update 1 merges every update list, later lines winning: what the copies must
    // hold is the newest digest of each name, and the full list's for the names it lists.
    std::unordered_map<std::string, std::pair<std::string, std::string>> newest;  // key ->
    uint64_t merged_held = 0;
    int missing = 0;
    // Lists are read in ascending order because a later digest must replace an earlier one. A tree
    // at version 1 has no update lists and skips the loop.
    for (int n = 2; n <= doc_.version; ++n) {
      const std::string name = "update" + std::to_string(n) + ".list";
      // The count rises only for absent lists, and the first 20 of them go on to ReadList, which
      // names each. If lists 2 to 21 are missing at version 500, the 22nd, if missing too, ends
      // the loop with one problem for 22 to 500. This keeps a wrongly huge version number from
      // costing a file lookup per update.
      if (!fs::exists(root_ / name) && ++missing > kMaxMissingLists) {
        Problem("update" + std::to_string(n) + ".list to update" + std::to_string(doc_.version) +
                ".list: not looked for, after " + std::to_string(kMaxMissingLists) +
                " missing lists");
        break;
      }
      ReadList(name, [&](const std::string& path, const std::string& md5) {
        // The key is the lower-case name, so spellings that differ in case count as one file; the
        // value keeps the latest spelling and digest.
        auto [it, added] =
            newest.insert_or_assign(platform::LowerCase(path), std::make_pair(path, md5));
        // A name seen again replaces its entry instead of adding one, so its cost is counted once.
        if (added) merged_held += update::HeldListLineBytes(path.size() + 33);
      });
    }
    if (doc_.version > 1) CheckHeld("the update lists merged (a player at update 1)", merged_held);
    // A copy, because `newest` must stay as the update lists left it for the comparison below,
    // while expected_ takes in the full list.
    expected_ = newest;
    const ListReading full =
        ReadList("md5files.list", [&](const std::string& path, const std::string& md5) {
          const std::string key = platform::LowerCase(path);
          auto it = newest.find(key);
          if (it != newest.end() && it->second.second != md5) {
            Problem("the update lists give \"" + path + "\" the digest " + it->second.second +
                    ", md5files.list " + md5 + ": a player who updates gets another file " +
                    "than one who checks");
          }
          // The full list's digest replaces the one from the updates even after a conflict was
          // reported, so the copy is then checked against the full list. Names found only in the
          // update lists stay expected.
          expected_[key] = {path, md5};
        });
    // The sum of a list that could not be read through would be too low to judge.
    if (full.readable) CheckHeld("md5files.list", full.held);
    status_.files = expected_.size();
  }

  // Every named file's compressed copy is there and expands to its digest.
  void CheckCopies() {
    // Sorted by key because the hash map has no fixed order; problems then come out in the same
    // order for the same tree.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> sorted(
        expected_.begin(), expected_.end());
    std::sort(sorted.begin(), sorted.end());
    pck::Inflater inflater;
    std::vector<char> in(1 << 16), out(1 << 16);
    for (const auto& [key, named] : sorted) {
      const auto& [path, md5] = named;
      std::string encoded;
      try {
        // The copy's name is made from the lower-case key, not from the spelling in the list, so
        // the case used in a list does not change where the copy is looked for.
        encoded = update::EncodePath(key);
      } catch (const std::exception&) {
        Problem("\"" + path + "\" has no name on the server");
        continue;
      }
      // Where the backslash is no path separator it would become part of a file name, so the parts
      // are joined with slashes first.
      std::replace(encoded.begin(), encoded.end(), '\\', '/');
      const fs::path copy = root_ / "element" / fs::path(encoded);
      std::ifstream file(copy, std::ios::binary);
      if (!fs::is_regular_file(copy) || !file) {
        Problem("the copy of \"" + path + "\" is missing (element/" + update::EncodePath(key, '/') +
                ")");
        continue;
      }
      const uint64_t compressed = fs::file_size(copy);
      // The output allowed depends on the size of the copy, which stops a small file that expands
      // without end.
      const uint64_t bound = net::ExpansionLimit(compressed);
      update::Md5 hash;
      inflater.Reset();
      uint64_t produced = 0;
      bool ended = false, bad = false;
      try {
        while (!ended && !bad) {
          file.read(in.data(), std::streamsize(in.size()));
          const size_t got = size_t(file.gcount());
          // The file ran out before the stream did, as with a cut or empty copy. `ended` stays
          // false and the copy is reported below.
          if (got == 0) break;
          inflater.SetInput(reinterpret_cast<const uint8_t*>(in.data()), got);
          // Until the input is used up and zlib holds back no more output.
          for (;;) {
            const size_t n =
                inflater.Inflate(reinterpret_cast<uint8_t*>(out.data()), out.size(), &ended);
            produced += n;
            if (produced > bound) {
              bad = true;
              break;
            }
            hash.Update(out.data(), n);
            // A full output buffer means more may be waiting, so the loop asks again. If one 64
            // KiB input block expands to 200 KiB, three calls fill the buffer and the fourth gives
            // the last 8 KiB; being short with no input left, it ends the loop.
            if (ended || (n < out.size() && inflater.avail_in() == 0)) break;
          }
          // Bytes after the end of the stream make the copy bad, whether they are already in the
          // input buffer or still in the file.
          if (ended && (inflater.avail_in() > 0 || file.peek() != EOF)) bad = true;
        }
      } catch (const std::exception&) {
        // A copy the inflater rejects is a finding about this one file; the others are still
        // checked.
        bad = true;
      }
      // Damaged copies count as checked, missing ones do not, so the report's "N of M files
      // checked" shows how many could not be opened.
      ++status_.copies_checked;
      status_.copy_bytes += compressed;
      if (bad || !ended) {
        // The digest is compared only for a complete stream, so a copy gets one problem and not
        // two for the same damage.
        Problem("the copy of \"" + path + "\" is not one whole zlib stream the launcher expands");
      } else if (hash.FinishHex() != md5) {
        Problem("the copy of \"" + path + "\" does not expand to its listed digest " + md5);
      }
    }
  }

  void CheckSigning() {
    // This branch is taken only when the signed release file is absent; if both files exist, that
    // one is used. Returning here leaves release_ empty, so CheckLaunchers treats no launcher as
    // bound.
    if (fs::exists(root_ / update::kSignatureFile) &&
        !fs::exists(root_ / update::kSignedReleaseFile)) {
      status_.signed_documents = true;
      Warning(std::string(update::kSignatureFile) +
              " signs the tree in the earlier form; the next resign moves it to " +
              update::kSignedReleaseFile);
      return;
    }
    const fs::path path = root_ / update::kSignedReleaseFile;
    // An unsigned tree is not a problem in itself: signed_documents stays unset and the report
    // says "not signed".
    if (!fs::exists(path)) return;
    status_.signed_documents = true;
    bool too_large = false;
    const std::string text = FileText(path, update::kMaxSignedReleaseSize, too_large);
    std::string error;
    // An oversized file was not read, so it is not parsed either; `error` is then empty and the
    // message below says "too large" in its place.
    std::optional<update::SignedParts> parts =
        too_large ? std::nullopt : update::SplitSignedRelease(text, error);
    std::optional<update::SignedRelease> release =
        parts ? update::ParseSignedRelease(parts->content, error) : std::nullopt;
    if (!release) {
      Problem(std::string(update::kSignedReleaseFile) + " cannot be read (" +
              (too_large ? "too large" : error) + "): launchers that require signatures refuse " +
              "every update");
      return;
    }
    // Kept before the checks that follow, so launchers are compared with the release even when its
    // version hash differs or it has expired.
    release_ = release;
    // The signatures are fixed-size blocks laid end to end, so their number is a division.
    status_.signatures = parts->signatures.size() / update::kSignatureSize;
    status_.expires = release->expires;
    status_.next_key = release->next_key;
    // The hash is taken over the text BodyToText makes of the document, not over the bytes as
    // read, so a change to that conversion would change the result here.
    if (release->version_hash != update::Sha256Hex(net::BodyToText(version_text_))) {
      Problem(std::string(update::kSignedReleaseFile) +
              " does not bind this version.ini (VersionHash differs): run resign");
    }
    CheckListIndex(release->lists_hash);
    const int64_t now = platform::UnixTimeNow();
    // A signature that expires at this very second counts as expired. The warning covers less than
    // 7 * 86400 = 604800 seconds left; exactly that many gives none.
    if (release->expires <= now) {
      Problem(std::string("the signature expired at ") + update::FormatUtcTime(release->expires) +
              ": launchers that require signatures refuse the tree; run resign");
    } else if (release->expires - now < kExpiryWarningDays * 86400) {
      Warning(std::string("the signature expires at ") + update::FormatUtcTime(release->expires) +
              ", in less than " + std::to_string(kExpiryWarningDays) + " days; run resign");
    }
    if (options_.public_keys.empty()) {
      Warning("who signed is not checked: give --public-key PUBLIC (keygen's file)");
      return;
    }
    // The keys are tried one by one, not as a set, so that the status can name each key that
    // verified. One match is enough to avoid the problem below.
    for (const std::string& key : options_.public_keys) {
      if (update::VerifyAnySignature(parts->content, parts->signatures, {key})) {
        status_.verified_keys.push_back(key);
      }
    }
    if (status_.verified_keys.empty()) {
      Problem(std::string(update::kSignedReleaseFile) +
              " is signed by none of the keys given: launchers that trust them refuse it");
    }
  }

  void CheckListIndex(const std::string& lists_hash) {
    bool too_large = false;
    const std::string text = FileText(root_ / update::kListIndexFile, 1 << 20, too_large);
    if (text.empty()) {
      Problem(std::string(update::kListIndexFile) + " is missing or empty: run resign");
      return;
    }
    // A mismatch does not end the check: the lists are still compared with the index that is
    // there, which shows which of them differ.
    if (update::Sha256Hex(text) != lists_hash) {
      Problem(std::string(update::kListIndexFile) + " is not the one " +
              update::kSignedReleaseFile + " binds: run resign");
    }
    std::string error;
    const std::optional<update::ListIndex> index = update::ParseListIndex(text, error);
    if (!index) {
      Problem(std::string(update::kListIndexFile) + " cannot be read: " + error);
      return;
    }
    // Goes over the lists ReadLists found on disk, so it must run after that step; lists that are
    // absent were reported there. The index is searched by lower-case name.
    for (const TreeStatus::List& list : status_.lists) {
      auto it = index->find(platform::AsciiLower(list.name));
      if (it == index->end()) {
        Problem(list.name + " is not bound by " + update::kListIndexFile +
                ": launchers that require signatures refuse it; run resign");
      } else if (it->second != update::Sha256FileHex((root_ / list.name).string())) {
        Problem(list.name + " is not the file " + update::kListIndexFile +
                " binds: launchers that require signatures refuse it; run resign");
      }
    }
  }

  void CheckLaunchers() {
    for (const char* name : kLauncherNames) {
      const fs::path path = root_ / name;
      const bool bound = release_ && release_->launchers.count(name) != 0;
      if (!fs::exists(path)) {
        // A launcher file may be absent from the tree unless the signed release names it.
        if (bound)
          Problem(std::string(update::kSignedReleaseFile) + " binds " + name +
                  ", which is missing");
        continue;
      }
      // The build starts as the LauncherVer of version.ini and is replaced below by the signed one
      // when the release binds this file.
      TreeStatus::Launcher launcher{name, doc_.launcher_ver, uint64_t(fs::file_size(path)), bound};
      bool too_large = false;
      // When the file is over the limit `data` is empty, so the hash and signature comparisons
      // below are skipped; they would report a mismatch about content that was not read.
      const std::string data = FileText(path, net::Limits().launcher_body, too_large);
      if (too_large) Problem(std::string(name) + " is larger than the launcher downloads");
      if (launcher.size < kMinLauncherSize) {
        Problem(std::string(name) + " has " + std::to_string(launcher.size) +
                " bytes; the launcher refuses a download of itself under " +
                std::to_string(kMinLauncherSize));
      }
      if (bound) {
        const update::SignedLauncherFile& file = release_->launchers.at(name);
        launcher.build = file.build;
        if (!too_large && update::Sha256Hex(data) != file.sha256) {
          Problem(std::string(name) + " is not the file " + update::kSignedReleaseFile +
                  " binds at build " + std::to_string(file.build));
        }
      }
      bool sig_large = false;
      // This signature covers the launcher's own bytes and is checked whether or not there is a
      // signed release. The file must be a whole number of signatures, from one to kMaxSignatures:
      // with 64-byte signatures, 128 bytes are two and 100 bytes are refused. One over the size
      // limit reads as empty and gets the same problem.
      const std::string sig =
          FileText(root_ / (std::string(name) + ".sig"), net::Limits().signature_body, sig_large);
      if (sig.empty() || sig.size() % update::kSignatureSize != 0 ||
          sig.size() / update::kSignatureSize > update::kMaxSignatures) {
        Problem(std::string(name) + ".sig is missing or not a set of signatures: launchers do " +
                "not install " + name);
      } else if (!options_.public_keys.empty() && !too_large &&
                 !update::VerifyAnySignature(data, sig, options_.public_keys)) {
        Problem(std::string(name) + ".sig holds no signature of " + name + " by the keys given");
      }
      // Added even when problems were found, so the report lists each launcher file that is
      // present.
      status_.launchers.push_back(launcher);
    }
  }

  void CheckIcons() {
    const fs::path folder = root_ / kIconFolder;
    // Guild icons are optional: a tree without the folder raises no problem and gets no icon
    // version.
    if (!fs::exists(folder)) return;
    std::string files[3];
    // The order must match the arguments of IconProblems below, and the version file must stay
    // last because its text also gives icons_version.
    const char* names[3] = {kIconPictureFile, kIconIndexFile, kIconVersionFile};
    for (int i = 0; i < 3; ++i) {
      bool too_large = false;
      if (!fs::exists(folder / names[i])) {
        Problem(std::string("guild icons: ") + kIconFolder + "/" + names[i] + " is missing");
        // The three files are checked against each other, so one missing or too large ends the
        // icon check.
        return;
      }
      files[i] = FileText(folder / names[i], uint64_t(64) << 20, too_large);
      if (too_large) {
        Problem(std::string("guild icons: ") + kIconFolder + "/" + names[i] + " is too large");
        return;
      }
    }
    for (const std::string& p : IconProblems(files[0], files[1], files[2])) {
      Problem("guild icons: " + p);
    }
    status_.icons_version = IconVersion(files[2]);
  }

  const StatusOptions& options_;
  TreeStatus& status_;
  const fs::path root_;
  std::string version_text_;
  VersionDocument doc_;
  std::optional<pck::ProtectKeyRec> key_;
  std::optional<update::SignedRelease> release_;
  // What CheckCopies verifies: the lower-case name leads to the name as listed and the digest its
  // copy must expand to.
  std::unordered_map<std::string, std::pair<std::string, std::string>> expected_;
  // Problems beyond kMaxProblems, which are counted in one closing line instead of kept.
  size_t more_problems_ = 0;
};

}  // namespace

// Raises platform::Error when the server folder is not a folder; what is wrong inside the tree is
// mostly returned as problems in the status.
TreeStatus InspectTree(const StatusOptions& options) {
  TreeStatus status;
  Inspector(options, status).Run();
  return status;
}

std::string TreeStatusText(const TreeStatus& s) {
  std::string out =
      "update " + std::to_string(s.update) + ": " +
      (s.problems.empty() ? "consistent"
                          : "NOT consistent (" + std::to_string(s.problems.size()) + " problems)") +
      "\n";
  // A negative level means that no key was decoded.
  out += "  protection key: " +
         (s.key_level < 0 ? std::string("not readable") : "Level " + std::to_string(s.key_level));
  if (s.old_key_level >= 0) out += " (OldProtectKey Level " + std::to_string(s.old_key_level) + ")";
  out += "\n  servers: " + std::to_string(s.servers) + "; version.ini " +
         std::to_string(s.version_chars) + " of " + std::to_string(kVersionDocumentLimit) +
         " characters\n";
  out += "  launcher builds: LauncherVer " + std::to_string(s.launcher_ver);
  for (const TreeStatus::Launcher& l : s.launchers) {
    out += ", " + l.name + " " + std::to_string(l.build) + (l.bound ? " (bound)" : "");
  }
  out += "\n";
  if (!s.signed_documents) {
    out += "  signing: not signed\n";
  } else {
    out += "  signing: " + std::to_string(s.signatures) + " signatures";
    if (s.expires > 0) out += ", valid until " + update::FormatUtcTime(s.expires);
    if (!s.next_key.empty()) out += ", announces " + s.next_key;
    out += "\n";
    for (const std::string& k : s.verified_keys) out += "  signed by " + k + "\n";
  }
  size_t update_lists = 0, update_lines = 0, full_lines = 0;
  for (const TreeStatus::List& l : s.lists) {
    // The full list is told apart by its name; any other entry counts as an update list. Missing
    // lists have no entry and are not counted.
    if (l.name == "md5files.list") {
      full_lines = l.lines;
    } else {
      ++update_lists;
      update_lines += l.lines;
    }
  }
  out += "  lists: md5files.list (" + std::to_string(full_lines) + " lines), " +
         std::to_string(update_lists) + " update lists (" + std::to_string(update_lines) +
         " lines)";
  out += "\n  copies: " + std::to_string(s.copies_checked) + " of " + std::to_string(s.files) +
         " files checked (" + std::to_string(s.copy_bytes) + " bytes)\n";
  // The version stays negative when there are no icons or their check ended early, and the line is
  // left out.
  if (s.icons_version >= 0)
    out += "  guild icons: version " + std::to_string(s.icons_version) + "\n";
  for (const std::string& p : s.problems) out += "problem: " + p + "\n";
  for (const std::string& w : s.warnings) out += "warning: " + w + "\n";
  return out;
}

// Gives the same status for programs. Counts and sizes are converted to int64_t, the signed form
// used for the numbers here.
std::string TreeStatusJson(const TreeStatus& s) {
  std::vector<std::string> launchers, lists;
  for (const TreeStatus::Launcher& l : s.launchers) {
    launchers.push_back(JsonObject()
                            .Str("name", l.name)
                            .Int("build", l.build)
                            .Int("size", int64_t(l.size))
                            .Bool("bound", l.bound)
                            .Text());
  }
  for (const TreeStatus::List& l : s.lists) {
    lists.push_back(JsonObject()
                        .Str("name", l.name)
                        .Int("lines", int64_t(l.lines))
                        .Int("bytes", int64_t(l.bytes))
                        .Text());
  }
  JsonObject o;
  o.Bool("consistent", s.problems.empty())
      .Int("update", s.update)
      .Int("launcher_ver", s.launcher_ver)
      .Raw("launchers", JsonArray(launchers))
      .Int("key_level", s.key_level)
      .Int("old_key_level", s.old_key_level)
      .Int("servers", int64_t(s.servers))
      .Int("version_chars", int64_t(s.version_chars))
      .Bool("signed", s.signed_documents)
      .Int("signatures", int64_t(s.signatures));
  // A tree without a parsed release has no expiry, and null keeps the field present so that a
  // reader need not test for it.
  if (s.expires > 0) {
    o.Str("expires", update::FormatUtcTime(s.expires));
  } else {
    o.Null("expires");
  }
  o.Str("next_sign_key", s.next_key)
      .Strings("verified_keys", s.verified_keys)
      .Raw("lists", JsonArray(lists))
      .Int("files", int64_t(s.files))
      .Int("copies_checked", int64_t(s.copies_checked))
      .Int("copy_bytes", int64_t(s.copy_bytes))
      .Int("icons_version", s.icons_version)
      .Strings("problems", s.problems)
      .Strings("warnings", s.warnings);
  return o.Text() + "\n";
}

}  // namespace publish

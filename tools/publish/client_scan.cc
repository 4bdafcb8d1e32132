/*
 * Builds the list of files a release publishes from a client's element folder, taking loose files
 * first and then the entries of the archives found there. Scanner does the work in one pass: Run
 * collects the archive file names to ignore, WalkFolder gathers loose files, and ReadArchive reads
 * one template's file table. Both feed Accept, which checks the name and drops duplicates through
 * a shared set of lower-cased keys. A file that cannot be listed becomes a warning, while a
 * missing folder or unreadable archive ends the scan with an exception. The archive templates must
 * be filled in before a scan starts.
 */
#include "client_scan.h"

#include <set>

#include "pck/archive_replace.h"
#include "pck/engine_state.h"
#include "pck/table_reader.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/update_state.h"

namespace publish {
namespace {

// Deeper folders than this are taken for a loop or a mistake.
constexpr int kMaxDepth = 64;

// `word` as one word of a POSIX shell command line, quoted only when it needs it.
std::string ShellWord(const std::string& word) {
  // An empty word fails this test on purpose: it must come out as '' or the shell would lose the
  // argument.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-./:") == std::string::npos) {
    return word;
  }
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Scanner {
 public:
  // Both keys are kept as references, so the caller's optionals must outlive the Scanner. Run
  // moves the result out, so one Scanner serves one run.
  Scanner(std::string_view client_dir, const std::optional<pck::ProtectKeyRec>& key,
          const std::optional<pck::ProtectKeyRec>& previous_key)
      : element_(platform::WithTrailingSeparator(std::string(client_dir)) + "element\\"),
        key_(key),
        previous_key_(previous_key) {}

  ClientScan Run() {
    if (!platform::DirectoryExists(element_)) {
      throw platform::Error("No element folder in the client folder: " +
                            platform::DisplayPath(element_));
    }
    // The names are stored in lower case because WalkFolder looks them up that way, and only at
    // the top of the element folder, where the archives lie.
    for (const update::PckTemplate& t : update::Updater().ArchiveTemplates) {
      for (const char* ext : {".pck", ".pkx", ".filetable", "-defrag.pck", "-defrag.pkx"}) {
        archive_files_.insert(platform::LowerCase(t.pckname) + ext);
      }
      // What an interrupted compaction leaves beside the archive is never part of the client.
      const std::string pck_name = platform::LowerCase(t.pckname) + ".pck";
      const std::string copy = pck::CopyPathFor(pck_name);
      // The second name is the compaction copy with its four-character extension exchanged for
      // .pkx.
      for (const std::string& name :
           {copy, copy.substr(0, copy.size() - 4) + ".pkx", pck::ReplaceMarkerPath(pck_name),
            pck::ReplaceMarkerTempPath(pck_name)}) {
        archive_files_.insert(name);
      }
    }
    WalkFolder("", 0);
    for (size_t i = 0; i < update::Updater().ArchiveTemplates.size(); ++i) ReadArchive(int(i));
    return std::move(scan_);
  }

 private:
  void Warn(const std::string& text) { scan_.warnings.push_back(text); }

  // Adds an item unless its name cannot be published or is listed already.
  bool Accept(ClientItem& item, const std::string& where) {
    std::string reason = UnpublishableReason(item.name);
    if (!reason.empty()) {
      Warn(where + ": " + reason + "; left out");
      return false;
    }
    item.key = platform::LowerCase(item.name);
    // The set spans loose files and archive entries, and the first one found wins: after
    // "Data\A.txt", a later "data\a.txt" has the same key and is left out.
    if (!keys_.insert(item.key).second) {
      Warn(where + ": the name is already listed in another letter case; left out");
      return false;
    }
    scan_.items.push_back(std::move(item));
    return true;
  }

  // `rel` is empty for the element folder itself and otherwise ends with a backslash, so names can
  // be appended directly. Depth starts at 0, so a folder 64 levels down is still read and one at
  // level 65 stops the scan.
  void WalkFolder(const std::string& rel, int depth) {
    if (depth > kMaxDepth) throw platform::Error("Folders nested too deep under " + element_ + rel);
    for (const platform::DirEntry& e : platform::ListDirectory(element_ + rel)) {
      const std::string name = rel + e.name;
      const std::string where = "element\\" + name;
      if (e.is_dir) {
        if (e.is_symlink) {
          Warn(where + ": a linked folder is not followed; left out");
        } else {
          WalkFolder(name + "\\", depth + 1);
        }
        continue;
      }
      if (rel.empty() && archive_files_.count(platform::LowerCase(e.name))) continue;
      if (!platform::FileExists(element_ + name)) {
        Warn(where + ": not a regular file; left out");
        continue;
      }
      // A name that is not UTF-8 skips this lookup and goes on to Accept, which gives the proper
      // reason for leaving it out.
      if (IsValidUtf8(name) && update::FindTemplateIndex(platform::LowerCase(name)) >= 0) {
        Warn(where + ": the launcher looks for this path inside an archive; left out");
        continue;
      }
      ClientItem item;
      item.name = name;
      item.source = element_ + name;
      item.size = uint64_t(platform::FileSize(item.source));
      Accept(item, where);
    }
  }

  void ReadArchive(int index) {
    const update::PckTemplate& t = update::Updater().ArchiveTemplates[size_t(index)];
    const std::string path = element_ + t.pckname + ".pck";
    if (!platform::FileExists(path)) return;
    pck::atableentry entries;
    pck::NameDictionary dict;
    uint32_t key1 = 0, key2 = 0;
    pck::TrailerBytes tail;
    bool ok = pck::ReadFileTable(path, entries, dict, key1, key2, tail, key_);
    // An archive without a key record is accepted even when a key is given. The containers are
    // emptied first so that nothing from the failed attempt mixes with the second.
    if (!ok && key_) {
      entries.clear();
      dict.clear();
      ok = pck::ReadFileTable(path, entries, dict, key1, key2, tail, std::nullopt);
    }
    if (!ok) {
      // Taken before the trial read below, so that the trial cannot change the reason reported.
      const std::string why = pck::Engine().LastPckError;
      const std::string native = platform::NativePath(path);
      std::string remedy;
      // The usual cause: the protection key was raised before the publisher's own archives were
      // re-keyed. When the previous key still reads the archive, the exact command is known.
      entries.clear();
      dict.clear();
      // This read only chooses the advice: even when it succeeds, the scan still stops. A previous
      // key equal to the current one is not tried, since that read has already failed.
      if (key_ && previous_key_ && !(*previous_key_ == *key_) &&
          pck::ReadFileTable(path, entries, dict, key1, key2, tail, previous_key_)) {
        remedy = "; it is written with the previous release's key: run `pcktool rekey " +
                 ShellWord(native) + " --from " + previous_key_->ToHex() + " --to " +
                 key_->ToHex() + "` first";
      } else if (key_) {
        remedy = "; if it is written with another key, re-key it first: `pcktool rekey " +
                 ShellWord(native) + " --from OLDKEY|none --to " + key_->ToHex() + "`";
      }
      throw platform::Error("Cannot read the file table of " + native + ": " + why + remedy);
    }
    // This is the position in scan_.archives, not the template index: if the first template has no
    // .pck file, the second template's archive gets number 0.
    const int archive = int(scan_.archives.size());
    scan_.archives.push_back({t.pckname, path});
    for (pck::fileTableEntry& e : entries) {
      ClientItem item;
      item.name = e.PathUtf8();
      const std::string where = "element\\" + t.pckname + ".pck: " + item.name;
      if (update::FindTemplateIndex(platform::LowerCase(item.name)) != index) {
        Warn(where + ": the launcher would not look for this entry in this archive; left out");
        continue;
      }
      item.archive = archive;
      item.size = e.fileDataDecompressedSize;
      // The entry is moved out of the table, so its path and size have to be read before this.
      item.entry = std::move(e);
      Accept(item, where);
    }
  }

  const std::string element_;
  const std::optional<pck::ProtectKeyRec>& key_;
  const std::optional<pck::ProtectKeyRec>& previous_key_;
  std::set<std::string> archive_files_;
  std::set<std::string> keys_;
  ClientScan scan_;
};

}  // namespace

// Decodes each sequence to its code point and then checks the value, since a correct bit pattern
// alone does not rule out overlong forms or surrogates. For C3 A9 the lead byte gives 3 and the
// next byte adds 0x29, making U+00E9.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    if ((c >> 5) == 6) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its `extra` followers must all fit: a two-byte lead at the very end leaves
    // 1 byte, and 1 <= 1 fails.
    if (s.size() - i <= size_t(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc >> 6) != 2) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum of 0x80, and ED A0 80 decodes to the
    // surrogate U+D800; both are refused.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(extra) + 1;
  }
  return true;
}

std::string UnpublishableReason(std::string_view name) {
  if (!IsValidUtf8(name)) return "the name is not UTF-8 text";
  // Tested before the general path check so that a wildcard gets its own, more exact reason.
  if (name.find_first_of("*?") != std::string_view::npos) {
    return "the launcher skips names with \"*\" or \"?\"";
  }
  if (!update::IsSafeListName(name)) return "the name is not a plain relative path";
  return "";
}

ClientScan ScanClient(std::string_view client_dir, const std::optional<pck::ProtectKeyRec>& key,
                      const std::optional<pck::ProtectKeyRec>& previous_key) {
  return Scanner(client_dir, key, previous_key).Run();
}

}  // namespace publish

#include "commands.h"

#include <cstdio>
#include <exception>
#include <string>

#include "cli/json_text.h"
#include "pck/archive_ops.h"
#include "pck/archive_replace.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/ordered_entries.h"
#include "pck/pck_stream.h"
#include "pck/stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "platform/text.h"
#include "stderr_reporter.h"

namespace pcktool {

namespace {

// Only prints, also for notices that are not errors; a caller that fails must still return kFailed
// itself.
void Fail(const std::string& message) { std::fprintf(stderr, "pcktool: %s\n", message.c_str()); }

// An archive's table as the engine reads it, with the keys and trailer.
struct Table {
  pck::atableentry t;
  // Maps an entry's key to its index in `t`, so both must come from the same read.
  pck::NameDictionary d;
  uint32_t key1 = 0, key2 = 0;
  pck::TrailerBytes trailer;
};

// A side file beside the archive holds the old table that a table write saved before it cut the
// archive; a write killed half-way leaves it there, and the archive without a readable table.
// Before a command reads the archive the side file is put back, under the archive's lock (a
// running writer's guard is never touched). A side file that holds nothing the archive lacks, or
// one beside a table that reads, is stale and goes: a later repair from it would undo newer
// writes. Each outcome is said on stderr.
void PutBackSideFile(const std::string& path, const std::optional<pck::ProtectKeyRec>& key) {
  const std::string side = pck::SideFilePath(path);
  // The usual case, no side file, ends here without taking the exclusive lock.
  if (!platform::FileExists(path) || !platform::FileExists(side)) return;
  try {
    // The exclusive open is the lock. If it cannot be had, the constructor throws, the outer
    // handler reports it and the side file stays.
    pck::TPckStream f(path, platform::OpenMode::kReadWriteExclusive);
    Table table;
    bool reads = false;
    try {
      // A trial read whose result is thrown away; Load reads again. An exception here means the
      // same as false, an unreadable table, and must not reach the outer handler, which would skip
      // the restore.
      reads = pck::ReadFileTable(f, table.t, table.d, table.key1, table.key2, table.trailer, key);
    } catch (const std::exception&) {
      reads = false;
    }
    if (reads || pck::SideFileMatchesArchive(f, side)) {
      // Thrown so that the outer handler prints the reason together with the side file's name.
      if (!platform::DeleteFile(side)) throw platform::Error("it cannot be deleted");
      Fail(side + ": a stale side file (" +
           (reads ? "the table reads" : "it holds nothing the archive lacks") + "), removed");
      return;
    }
    if (!pck::RestoreFileTable(f, side)) {
      Fail(side + ": left by an interrupted write, but it does not belong to " + path + " (kept)");
      return;
    }
    // Deleted only once the table is back. Should it survive, the next command finds a table that
    // reads and removes it as stale.
    platform::DeleteFile(side);
    Fail(path + ": the table was put back from " + side + ", left by an interrupted write");
  } catch (const std::exception& e) {
    // Trouble with the side file does not end the command: it goes on, and reading the table then
    // decides.
    Fail(side + ": a side file lies beside the archive, not used: " + e.what());
  }
}

// What killed operations left beside an archive whose table reads goes, under the archive's
// lock (a running writer's files are never touched; a locked archive keeps them for later).
void ClearLeftovers(const std::string& path) {
  const std::string copy = pck::CopyPathFor(path);
  if (!platform::FileExists(pck::SideFilePath(path) + ".tmp") && !platform::FileExists(copy) &&
      !platform::FileExists(copy.substr(0, copy.size() - 4) + ".pkx") &&
      !platform::FileExists(pck::ReplaceMarkerTempPath(path))) {
    return;
  }
  try {
    pck::TPckStream lock(path, platform::OpenMode::kReadWriteExclusive);
    pck::ClearLeftovers(path, true);
  } catch (const std::exception&) {
  }
}

// Reads the table or prints why it cannot (the engine's text where there is one).
bool Load(const std::string& path, const std::optional<pck::ProtectKeyRec>& key, Table* table) {
  if (!platform::FileExists(path)) {
    Fail(path + ": no such archive");
    return false;
  }
  PutBackSideFile(path, key);
  pck::Engine().LastPckError.clear();
  if (!pck::ReadFileTable(path, table->t, table->d, table->key1, table->key2, table->trailer,
                          key)) {
    std::string why = pck::Engine().LastPckError.empty() ? "the file table cannot be read"
                                                         : pck::Engine().LastPckError;
    Fail(path + ": " + why);
    return false;
  }
  ClearLeftovers(path);
  return true;
}

std::string VersionText(uint32_t version) {
  // The high 16 bits are the part before the dot and the low 16 the part after: 0x00020003 gives
  // "2.3".
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

void WriteStdout(const uint8_t* data, size_t size) {
  // A short write throws, which ends the unpacking in Cat and turns a full disk or closed output
  // into a reported failure.
  if (std::fwrite(data, 1, size, stdout) != size) throw platform::Error("Cannot write to stdout");
}

// The dictionary key of a path typed by the user (either separator).
std::string KeyOf(std::string path) {
  // Replaced while the text is still UTF-8, where a separator byte is never part of a longer
  // character. In code page 936 the second byte of a character can equal a backslash.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return pck::EntryKey(platform::Utf8ToCp936(path));
}

}  // namespace

// Splits an entry's path at either separator, dropping empty parts and ".": "a\.\b//c.txt" gives
// a, b, c.txt. Absolute paths and any ".." are refused with nullopt, even where the result would
// stay inside, as in "a\..\b".
std::optional<std::vector<std::string>> SafeRelativePath(const std::string& entry_path) {
  if (entry_path.empty() || entry_path[0] == '\\' || entry_path[0] == '/') return std::nullopt;
  if (entry_path.size() >= 2 && entry_path[1] == ':') return std::nullopt;  // drive letter
  std::vector<std::string> parts;
  size_t i = 0;
  // `<=` lets the loop also look at the empty part after a final separator: for "a\" i reaches 2,
  // the size, substr gives an empty string, it is dropped, and i becomes 3.
  while (i <= entry_path.size()) {
    size_t j = entry_path.find_first_of("\\/", i);
    if (j == std::string::npos) j = entry_path.size();
    std::string part = entry_path.substr(i, j - i);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  // A path made of dots and separators alone, such as ".\.", names no file.
  if (parts.empty()) return std::nullopt;
  return parts;
}

int List(const Args& a) {
  const std::string& path = a.positional[0];
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  if (!a.json) {
    for (const pck::fileTableEntry& e : table.t) {
      std::printf("%s\t%llu\t%u\t%u\n", e.PathUtf8().c_str(),
                  static_cast<unsigned long long>(e.fileDataOffset), e.fileDataDecompressedSize,
                  e.fileDataCompressedSize);
    }
    return kOk;
  }
  uint32_t version = pck::TPckStream(path, platform::OpenMode::kReadShared).Version();
  std::string out = "{\"version\": " + cli::JsonString(VersionText(version)) +
                    ", \"table_offset\": " + std::to_string(pck::Engine().LastTableOffset) +
                    ", \"entry_count\": " + std::to_string(table.t.size()) +
                    ", \"duplicates\": " + std::to_string(pck::Engine().DuplicateCount) +
                    ", \"wasted\": " + std::to_string(pck::Engine().WastedBytes) +
                    ",\n \"entries\": [";
  bool first = true;
  for (const pck::fileTableEntry& e : table.t) {
    out += first ? "" : ",";
    out += "\n  {\"path\": " + cli::JsonString(e.PathUtf8()) +
           ", \"offset\": " + std::to_string(e.fileDataOffset) +
           ", \"size\": " + std::to_string(e.fileDataDecompressedSize) +
           ", \"stored_size\": " + std::to_string(e.fileDataCompressedSize) + "}";
    first = false;
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  return kOk;
}

int Cat(const Args& a) {
  const std::string& path = a.positional[0];
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  auto it = table.d.find(KeyOf(a.positional[1]));
  if (it == table.d.end()) {
    Fail(path + ": no entry " + a.positional[1]);
    return kFailed;
  }
  const pck::fileTableEntry& e = table.t[static_cast<size_t>(it->second)];
  platform::SetBinaryStdout();
  pck::TPckStream f(path, platform::OpenMode::kReadShared);
  pck::SinkStream out(WriteStdout);
  try {
    uint64_t n = pck::WriteEntryTo(f, e, out, pck::AskThrough(*a.reporter));
    std::fflush(stdout);
    if (n != e.fileDataDecompressedSize) {
      Fail(e.PathUtf8() + ": data end after " + std::to_string(n) + " of " +
           std::to_string(e.fileDataDecompressedSize) + " bytes");
      return kFailed;
    }
  } catch (const std::exception& ex) {
    std::fflush(stdout);
    Fail(e.PathUtf8() + ": " + ex.what());
    return kFailed;
  }
  return kOk;
}

int Extract(const Args& a) {
  const std::string& path = a.positional[0];
  const std::string outdir = platform::WithTrailingSeparator(a.positional[1]);
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  pck::TPckStream f(path, platform::OpenMode::kReadShared);
  int failures = 0;
  for (const pck::fileTableEntry& e : table.t) {
    const std::string name = e.PathUtf8();
    auto parts = SafeRelativePath(name);
    if (!parts) {
      Fail(name + ": refused, the path would leave " + a.positional[1]);
      ++failures;
      continue;
    }
    // A name the system cannot hold would be written to another file ("x." to "x" on Windows).
    std::string problem;
    for (const std::string& part : *parts) {
      problem = platform::FileNameProblem(part);
      if (!problem.empty()) break;
    }
    if (!problem.empty()) {
      Fail(name + ": refused, " + problem);
      ++failures;
      continue;
    }
    std::string target = outdir;
    for (size_t i = 0; i < parts->size(); ++i) target += (i ? "\\" : "") + (*parts)[i];
    // Written under a temporary name and renamed when whole: an entry that fails part way
    // leaves no half file (and an older file of that name stays as it was). The name is one no
    // entry of the archive has, so no extracted file is written over.
    std::string suffix = ".pcktool-part";
    for (int n = 1; table.d.count(KeyOf(name + suffix)) != 0; ++n) {
      suffix = ".pcktool-part" + std::to_string(n);
    }
    const std::string temp = target + suffix;
    try {
      platform::CreateDirectories(platform::DirectoryOf(target));
      {
        pck::FileStreamAdapter out(temp, platform::OpenMode::kCreate);
        uint64_t n = pck::WriteEntryTo(f, e, out, pck::AskThrough(*a.reporter));
        if (n != e.fileDataDecompressedSize) {
          throw platform::Error("data end after " + std::to_string(n) + " of " +
                                std::to_string(e.fileDataDecompressedSize) + " bytes");
        }
      }
      std::string error;
      if (!platform::RenameReplace(temp, target, &error)) {
        throw platform::Error("cannot rename " + temp + ": " + error);
      }
    } catch (const std::exception& ex) {
      platform::DeleteFile(temp);
      Fail(name + ": " + ex.what());
      ++failures;
    }
  }
  return failures ? kFailed : kOk;
}

int Md5(const Args& a) {
  const std::string& path = a.positional[0];
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  int failures = 0;
  if (a.progress) {
    uint64_t bytes = 0;
    for (const pck::fileTableEntry& e : table.t) bytes += e.fileDataDecompressedSize;
    a.progress->StartCount(table.t.size(), bytes);
  }
  // Entries are hashed on every processor and printed in table order.
  pck::ForEachEntryInOrder(
      path, table.t, pck::EntryWorkers(),
      [&a](pck::TPckStream& f, const pck::fileTableEntry& e) {
        pck::Md5Digest digest;
        if (!pck::EntryMD5(f, e, digest, pck::AskThrough(*a.reporter))) return pck::EntryOutcome{};
        return pck::EntryOutcome{true, pck::Md5Hex(digest)};
      },
      [&](size_t i, pck::EntryOutcome& outcome) {
        if (a.progress) a.progress->CountFile(table.t[i].fileDataDecompressedSize);
        std::string name = table.t[i].PathUtf8();
        if (!outcome.ok) {
          if (a.progress) {
            a.progress->Out("pcktool: " + name + ": the data cannot be read\n", stderr);
          } else {
            Fail(name + ": the data cannot be read");
          }
          ++failures;
          return;
        }
        for (char& c : name) {
          if (c == '=') c = '*';  // list-file escape
        }
        const std::string line = name + "=" + outcome.text + "\n";
        if (a.progress) {
          a.progress->Out(line);
        } else {
          std::fputs(line.c_str(), stdout);
        }
      });
  return failures ? kFailed : kOk;
}

int Create(const Args& a) {
  const std::string& path = a.positional[0];
  if (platform::PathExists(path)) {
    Fail(path + ": already exists");
    return kFailed;
  }
  pck::CreateEmptyPckAt(path, a.key, pck::Engine().ProtectPassword);
  return kOk;
}

int Add(const Args& a) {
  const std::string& path = a.positional[0];
  const std::string& srcdir = a.positional[1];
  std::vector<std::string> files(a.positional.begin() + 2, a.positional.end());
  if (!platform::FileExists(path)) {
    Fail(path + ": no such archive (create it first)");
    return kFailed;
  }
  // A stored name is a 260-byte field: a longer one would be cut, possibly inside a character.
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string& name =
        k < a.as_names.size() && !a.as_names[k].empty() ? a.as_names[k] : files[k];
    const size_t bytes = platform::Utf8ToCp936(name).size();
    if (bytes > pck::kPathSize) {
      Fail(name + ": refused, " + std::to_string(bytes) + " bytes in code page 936 (at most " +
           std::to_string(pck::kPathSize) + ")");
      return kFailed;
    }
  }
  PutBackSideFile(path, a.key);
  int failed = 0;
  pck::Engine().LastPckError.clear();
  int result = pck::AddFilesWith(path, srcdir, files, a.as_names, a.key, &failed, *a.reporter);
  if (result == 3) {
    Fail(path + ": " +
         (pck::Engine().LastPckError.empty() ? "the file table cannot be read"
                                             : pck::Engine().LastPckError));
    return kFailed;
  }
  if (result != 0) return kFailed;  // the engine has printed why
  return failed ? kFailed : kOk;
}

int Verify(const Args& a) {
  const std::string& path = a.positional[0];
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  int failures = 0;
  pck::ForEachEntryInOrder(
      path, table.t, pck::EntryWorkers(),
      [&a](pck::TPckStream& f, const pck::fileTableEntry& e) {
        pck::SinkStream counter([](const uint8_t*, size_t) {});
        uint64_t n = pck::WriteEntryTo(f, e, counter, pck::AskThrough(*a.reporter));
        if (n != e.fileDataDecompressedSize) {
          return pck::EntryOutcome{false, "expands to " + std::to_string(n) + " bytes, recorded " +
                                              std::to_string(e.fileDataDecompressedSize)};
        }
        return pck::EntryOutcome{true, {}};
      },
      [&](size_t i, pck::EntryOutcome& outcome) {
        if (outcome.ok) return;
        Fail(table.t[i].PathUtf8() + ": " + outcome.text);
        ++failures;
      });
  std::printf("%zu entries, %d damaged\n", table.t.size(), failures);
  return failures ? kFailed : kOk;
}

int Compact(const Args& a) {
  const std::string& path = a.positional[0];
  Table table;
  if (!Load(path, a.key, &table)) return kFailed;
  const int64_t before = pck::GetPckSize(path);
  if (table.t.empty()) {
    std::printf("%s: no entries, nothing to compact\n", path.c_str());
    return kOk;
  }
  if (a.progress) {
    // The entries' data are copied in table order.
    std::vector<uint64_t> bytes_before(1, 0);
    for (const pck::fileTableEntry& e : table.t) {
      bytes_before.push_back(bytes_before.back() + e.fileDataCompressedSize);
    }
    a.progress->CountEngineEntries(std::move(bytes_before));
  }
  pck::Engine().LastPckError.clear();
  if (!pck::DefragPCK(path, a.key, *a.reporter)) {
    // Once the marker is down, the compacted copy is whole and takes the archive's place at the
    // next open; before, the original is untouched.
    const bool replacing = platform::FileExists(pck::ReplaceMarkerPath(path));
    if (a.progress) a.progress->Out("", stderr);  // the progress line gives way
    Fail(path + ": compaction failed" +
         (pck::Engine().LastPckError.empty() ? std::string() : ": " + pck::Engine().LastPckError) +
         (replacing ? " (the compacted copy is complete and replaces the archive when it is next "
                      "opened)"
                    : " (the archive is unchanged)"));
    return kFailed;
  }
  const std::string done = path + ": " + std::to_string(before) + " -> " +
                           std::to_string(pck::GetPckSize(path)) + " bytes\n";
  if (a.progress) {
    a.progress->Out(done);
  } else {
    std::fputs(done.c_str(), stdout);
  }
  return kOk;
}

int Rekey(const Args& a) {
  const std::string& path = a.positional[0];
  if (!platform::FileExists(path)) {
    Fail(path + ": no such archive");
    return kFailed;
  }
  PutBackSideFile(path, a.from);
  pck::Engine().LastPckError.clear();
  // One step (the table is read and written again): said while it lasts, on a terminal.
  a.reporter->Status("rekeying " + path + ": reading and rewriting the file table...");
  const bool rekeyed = pck::RekeyArchiveWith(path, a.from, a.to, pck::Engine().ProtectPassword);
  if (a.progress) a.progress->Out("", stderr);  // the status line gives way
  if (!rekeyed) {
    Fail(path + ": " +
         (pck::Engine().LastPckError.empty() ? "the file table cannot be read with --from"
                                             : pck::Engine().LastPckError));
    return kFailed;
  }
  return kOk;
}

int Remove(const Args& a) {
  const std::string& path = a.positional[0];
  if (!platform::FileExists(path)) {
    Fail(path + ": no such archive");
    return kFailed;
  }
  PutBackSideFile(path, a.key);
  pck::Engine().LastPckError.clear();
  // The lock first: the table read, the side file and the new table belong to this writer alone.
  pck::TPckStream f(path, platform::OpenMode::kReadWriteExclusive);
  Table table;
  if (!pck::ReadFileTable(f, table.t, table.d, table.key1, table.key2, table.trailer, a.key)) {
    Fail(path + ": " +
         (pck::Engine().LastPckError.empty() ? "the file table cannot be read"
                                             : pck::Engine().LastPckError));
    return kFailed;
  }
  // Every path must name an entry, or nothing is removed.
  std::vector<bool> drop(table.t.size(), false);
  uint64_t freed = 0;
  for (size_t k = 1; k < a.positional.size(); ++k) {
    auto it = table.d.find(KeyOf(a.positional[k]));
    if (it == table.d.end()) {
      Fail(path + ": no entry " + a.positional[k] + " (nothing removed)");
      return kFailed;
    }
    if (!drop[size_t(it->second)]) freed += table.t[size_t(it->second)].fileDataCompressedSize;
    drop[size_t(it->second)] = true;
  }
  pck::atableentry kept;
  for (size_t i = 0; i < table.t.size(); ++i) {
    if (!drop[i]) kept.push_back(table.t[i]);
  }
  uint64_t table_offset = pck::Engine().LastTableOffset;
  const std::string side = pck::SideFilePath(path);
  // As every table write of the engine: the old table goes to the side file first, so that a
  // write cut short is put back (here, or by the next command that opens the archive).
  pck::SaveFileTable(side, f, pck::Engine().HeaderArchiveSize, table_offset);
  bool ok = false;
  try {
    f.Seek(static_cast<int64_t>(table_offset));
    ok = pck::WriteFileTable(f, kept, table_offset, table.key1, table.key2, a.key, table.trailer);
    if (ok) f.Flush();
  } catch (const std::exception& e) {
    pck::Engine().LastPckError = e.what();
    ok = false;
  }
  if (!ok) {
    const std::string why = pck::Engine().LastPckError;
    try {
      if (pck::RestoreFileTable(f, side)) platform::DeleteFile(side);
    } catch (const std::exception&) {
    }
    Fail(path + ": the table cannot be written" + (why.empty() ? "" : ": " + why) +
         (platform::FileExists(side) ? " (" + side + " puts it back at the next command)"
                                     : " (the archive is unchanged)"));
    return kFailed;
  }
  platform::DeleteFile(side);
  std::printf("%s: %zu removed, %zu left; %llu bytes unused until compact\n", path.c_str(),
              table.t.size() - kept.size(), kept.size(), static_cast<unsigned long long>(freed));
  return kOk;
}

}  // namespace pcktool

#include "pck/archive_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "testing/cached_pages.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/engine_reporter.h"

namespace pck {
namespace {

using pck_test::ArchiveBuilder;
using pck_test::Compressible;
using pck_test::Incompressible;

ProtectKeyRec Key(uint8_t level, uint32_t seed = 1) {
  ProtectKeyRec r;
  r.Level = level;
  r.Key1 = 0x11110000 + seed;
  r.Key2 = 0x22220000 + seed;
  r.OffsetKey = 0x33330000 + seed;
  r.TailSize = level >= 4 ? 300 : 0;
  return r;
}

class ArchiveOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    shell::ResetAppState();
    options_.launcher_dir = dir_.ProgramDir();
  }
  void TearDown() override {
    pck::ResetEngineState();  // keys, protection and the last table read
    platform::SetWriteFailureCountdown(-1);
    platform::SetFileOperationFailureCountdown(-1);
    shell::ResetAppState();
  }

  // Every entry's name and contents, read with `key`; fails the test when unreadable.
  std::map<std::string, std::string> Contents(const std::string& path,
                                              const std::optional<ProtectKeyRec>& key) {
    std::map<std::string, std::string> out;
    atableentry t;
    NameDictionary d;
    uint32_t k1, k2;
    TrailerBytes trailer;
    EXPECT_TRUE(ReadFileTable(path, t, d, k1, k2, trailer, key)) << Engine().LastPckError;
    TPckStream f(path, platform::OpenMode::kReadShared);
    for (const fileTableEntry& e : t) {
      MemoryStream m;
      EXPECT_TRUE(ExtractEntry(f, e, m)) << e.PathUtf8();
      EXPECT_EQ(m.Size(), e.fileDataDecompressedSize) << e.PathUtf8();
      out[e.PathUtf8()] = m.data();
    }
    return out;
  }

  // A byte-built 2.2 archive with gaps, and what it holds.
  std::map<std::string, std::string> MakeArchive(const std::string& path, size_t gap = 5000) {
    ArchiveBuilder b;
    std::map<std::string, std::string> files = {{"a\\text.txt", Compressible(40000)},
                                                {"a\\noise.bin", Incompressible(30000)},
                                                {"empty", ""},
                                                {"b\\c\\d.txt", Compressible(200, 4)}};
    b.AddGap(gap);
    for (const auto& [name, data] : files) {
      b.AddFile(name, data);
      b.AddGap(gap);
    }
    testing_util::WriteFileAt(path, b.Build());
    return files;
  }

  // MakeArchive's entries, with the table moved past the .pkx boundary: almost 2 GiB of unused
  // (sparse) space lie between, so the compacted copy has no .pkx.
  std::map<std::string, std::string> MakeSpanningArchive(const std::string& path) {
    auto files = MakeArchive(path, 100);
    atableentry t;
    NameDictionary d;
    uint32_t k1, k2;
    TrailerBytes trailer;
    EXPECT_TRUE(ReadFileTable(path, t, d, k1, k2, trailer, std::nullopt));
    platform::FileStream::Open(path, platform::OpenMode::kReadWriteExclusive)
        ->SetSize(PKX_BOUNDARY);
    TPckStream f(path, platform::OpenMode::kReadWriteExclusive);
    uint64_t table_offset = PKX_BOUNDARY + 100;
    EXPECT_TRUE(WriteFileTable(f, t, table_offset, k1, k2, std::nullopt, {}))
        << Engine().LastPckError;
    return files;
  }

  testing_util::TempDir dir_;
  EngineOptions options_;
  std::string pck_ = dir_.Child("element/arch.pck");
  std::string pkx_ = dir_.Child("element/arch.pkx");
};

TEST_F(ArchiveOpsTest, CreateEmptyPck) {
  // Without a key record: the 292-byte archive.
  ASSERT_TRUE(CreateEmptyPckAt(pck_, std::nullopt, ""));
  std::string bytes = testing_util::ReadFileAt(pck_);
  ASSERT_EQ(bytes.size(), 292u);
  EXPECT_EQ(pck_test::Get32(bytes, 0), SAFE_TAG_1);
  EXPECT_EQ(pck_test::Get32(bytes, 4), 292u);
  EXPECT_EQ(pck_test::Get32(bytes, 8), SAFE_TAG_2);
  EXPECT_EQ(pck_test::Get32(bytes, 20) ^ KEY_1_DEFAULT, 12u);
  EXPECT_EQ(Engine().LastTableOffset, 12u);
  atableentry t;
  Engine().LastTableOffset = 0;
  EXPECT_TRUE(ReadFileTable(pck_, t, std::nullopt));
  EXPECT_EQ(Engine().LastTableOffset, 12u);
  EXPECT_TRUE(t.empty());

  // By template name with the program-wide record of level 3: 292 recorded, then padding and
  // the trailer; KEY_1/KEY_2 take the record's pair.
  Engine().ProtectRec = Key(3);
  Engine().ProtectPassword = "pw";
  ASSERT_TRUE(CreateEmptyPck("arch", options_));
  bytes = testing_util::ReadFileAt(pck_);
  EXPECT_EQ(pck_test::Get32(bytes, 4), 292u);
  EXPECT_GE(bytes.size(), 292u + 8135u + 630u);
  EXPECT_EQ(pck_test::Get32(bytes, 20) ^ Engine().ProtectRec->Key1, 12u);
  EXPECT_EQ(Engine().KEY_1, Engine().ProtectRec->Key1);
  EXPECT_EQ(bytes[bytes.size() - 630 + 349], 3 + 15);
  EXPECT_TRUE(ReadFileTable(pck_, t, Engine().ProtectRec));
}

TEST_F(ArchiveOpsTest, RekeyKeepsDataAndTrailerRules) {
  const auto files = MakeArchive(pck_);
  // Unprotected to level 5: a new trailer is built.
  ASSERT_TRUE(RekeyArchiveWith(pck_, std::nullopt, Key(5), "pw"));
  EXPECT_EQ(Contents(pck_, Key(5)), files);
  atableentry t;
  EXPECT_FALSE(ReadFileTable(pck_, t, std::nullopt));
  atableentry t2;
  NameDictionary d;
  uint32_t k1, k2;
  TrailerBytes trailer;
  ASSERT_TRUE(ReadFileTable(pck_, t2, d, k1, k2, trailer, Key(5)));
  ASSERT_EQ(trailer.size(), 630u);
  EXPECT_EQ(trailer[349], 5 + 15);
  // Level 5 to level 6: the trailer found in the archive is kept.
  ASSERT_TRUE(RekeyArchiveWith(pck_, Key(5), Key(6, 2), "other"));
  EXPECT_EQ(Contents(pck_, Key(6, 2)), files);
  TrailerBytes trailer2;
  ASSERT_TRUE(ReadFileTable(pck_, t2, d, k1, k2, trailer2, Key(6, 2)));
  EXPECT_EQ(trailer2, trailer);
  // Back to no protection at all.
  ASSERT_TRUE(RekeyArchiveWith(pck_, Key(6, 2), std::nullopt, ""));
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
  EXPECT_FALSE(platform::FileExists(SideFilePath(pck_)));
  // A table that cannot be read: false, archive untouched.
  const std::string before = testing_util::ReadFileAt(pck_);
  EXPECT_FALSE(RekeyArchiveWith(pck_, Key(2), Key(3), ""));
  EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
}

TEST_F(ArchiveOpsTest, RekeyArchiveUsesProgramWideState) {
  const auto files = MakeArchive(pck_);
  Engine().ProtectRec = Key(2);
  Engine().ProtectPassword = "pw";
  options_.protect_level = 0;
  ASSERT_TRUE(
      RekeyArchive(pck_, Engine().KEY_1, Engine().KEY_2, Engine().KEY_1, Engine().KEY_2, options_));
  EXPECT_EQ(Contents(pck_, Engine().ProtectRec), files);
  Engine().OldProtectRec = Engine().ProtectRec;
  Engine().ProtectRec = Key(4, 9);
  options_.protect_level = 2;
  ASSERT_TRUE(
      RekeyArchive(pck_, Engine().KEY_1, Engine().KEY_2, Engine().KEY_1, Engine().KEY_2, options_));
  EXPECT_EQ(Contents(pck_, Engine().ProtectRec), files);
}

TEST_F(ArchiveOpsTest, SideFileRestoresTable) {
  for (uint32_t version : {0x00020002u, 0x00020003u}) {
    SCOPED_TRACE(version);
    ArchiveBuilder b(version);
    b.AddFile("one", Compressible(10000));
    b.AddFile("two", "2");
    testing_util::WriteFileAt(pck_, b.Build());
    const std::string original = testing_util::ReadFileAt(pck_);
    atableentry t;
    ASSERT_TRUE(ReadFileTable(pck_, t, std::nullopt));
    const std::string side = SideFilePath(pck_);
    EXPECT_EQ(side, dir_.Child("element/arch.fileTable"));
    ASSERT_TRUE(SaveFileTable(side, pck_, Engine().HeaderArchiveSize, Engine().LastTableOffset));
    EXPECT_EQ(platform::FileSize(side),
              static_cast<int64_t>(20 + original.size() - Engine().LastTableOffset));
    {
      TPckStream f(pck_, platform::OpenMode::kReadShared);
      EXPECT_TRUE(SideFileMatchesArchive(f, side));  // nothing to put back yet
    }
    // The archive is cut and new data are appended, as an interrupted run leaves it.
    {
      TPckStream f(pck_, platform::OpenMode::kReadWriteExclusive);
      f.SetSize(static_cast<int64_t>(Engine().LastTableOffset));
      f.Seek(static_cast<int64_t>(Engine().LastTableOffset));
      f.WriteBuffer("half-written data", 17);
      // A header patched by a writer that was cut off.
      f.Seek(4);
      f.WriteBuffer("\0\0\0\0\0\0\0\0", version == 0x00020003u ? 8 : 4);
    }
    ASSERT_FALSE(ReadFileTable(pck_, t, std::nullopt));
    {
      TPckStream f(pck_, platform::OpenMode::kReadShared);
      EXPECT_FALSE(SideFileMatchesArchive(f, side));
    }
    ASSERT_TRUE(RestoreFileTable(pck_, side));
    EXPECT_TRUE(testing_util::ReadFileAt(pck_) == original);
  }
  EXPECT_FALSE(RestoreFileTable(pck_, dir_.Child("missing.fileTable")));
  EXPECT_FALSE(RestoreFileTable(dir_.Child("missing.pck"), SideFilePath(pck_)));
  testing_util::WriteFileAt(dir_.Child("short.fileTable"), "short");
  EXPECT_FALSE(RestoreFileTable(pck_, dir_.Child("short.fileTable")));
}

TEST_F(ArchiveOpsTest, AddFiles) {
  testing_util::RecordingUi ui;
  auto files = MakeArchive(pck_);
  const std::string src = dir_.Child("src");
  testing_util::WriteFileAt(src + "/new.txt", Compressible(50000, 7));
  testing_util::WriteFileAt(src + "/raw.bin", Incompressible(5000));
  testing_util::WriteFileAt(src + "/sub/x.txt", "replacement");
  testing_util::WriteFileAt(src + "/zero", "");
  atableentry before;
  ASSERT_TRUE(ReadFileTable(pck_, before, std::nullopt));
  int failed = 0;
  ASSERT_EQ(AddFilesWith(pck_, src,
                         {"new.txt", "raw.bin", "sub\\x.txt", "missing.txt", "zero", "new.txt"},
                         {"", "Dir\\Raw.bin", "A\\TEXT.TXT", "", "", ""}, std::nullopt, &failed,
                         update::LauncherReporter()),
            0);
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(ui.LogContains("AddFiles: "));
  files["new.txt"] = Compressible(50000, 7);
  files["Dir\\Raw.bin"] = Incompressible(5000);
  files["a\\text.txt"] = "replacement";  // replaced in place; the stored name keeps its case
  files["zero"] = "";
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
  atableentry after;
  ASSERT_TRUE(ReadFileTable(pck_, after, std::nullopt));
  ASSERT_EQ(after.size(), before.size() + 3);  // new.txt once, Raw.bin, zero
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].fileName, before[i].fileName);
  for (const fileTableEntry& e : after) {
    if (e.PathUtf8() == "Dir\\Raw.bin") {
      EXPECT_EQ(e.fileDataCompressedSize, 5000u);
    } else if (e.PathUtf8() == "new.txt") {
      EXPECT_LT(e.fileDataCompressedSize, 50000u);
    }
  }
  EXPECT_FALSE(platform::FileExists(SideFilePath(pck_)));
  EXPECT_GE(ui.progress_maximum, 1);
  // An unreadable table: 3, archive untouched.
  testing_util::WriteFileAt(dir_.Child("bad.pck"), "not an archive at all");
  EXPECT_EQ(AddFilesWith(dir_.Child("bad.pck"), src, {"zero"}, {}, std::nullopt, nullptr,
                         update::LauncherReporter()),
            3);
  EXPECT_EQ(testing_util::ReadFileAt(dir_.Child("bad.pck")), "not an archive at all");
}

// The Nth write fails, for every N through one AddFiles run: afterwards (with the side file put
// back where one was left) the archive reads, and every entry holds either its old or its new
// contents, never data that are missing or torn.
TEST_F(ArchiveOpsTest, AddFilesSurvivesAFailingWriteAnywhere) {
  testing_util::RecordingUi ui;
  const std::string src = dir_.Child("src");
  testing_util::WriteFileAt(src + "/big.bin", Incompressible(200000));
  testing_util::WriteFileAt(src + "/new.txt", Compressible(30000, 2));
  int outcomes_with_new_data = 0;
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const auto old_files = MakeArchive(pck_, 100);
    platform::SetWriteFailureCountdown(n);
    AddFilesWith(pck_, src, {"big.bin", "new.txt"}, {"a\\noise.bin", ""}, std::nullopt, nullptr,
                 update::LauncherReporter());
    platform::SetWriteFailureCountdown(-1);
    const std::string side = SideFilePath(pck_);
    if (platform::FileExists(side)) {
      ASSERT_TRUE(RestoreFileTable(pck_, side));
      platform::DeleteFile(side);
    }
    auto got = Contents(pck_, std::nullopt);
    if (got.count("new.txt")) {
      ++outcomes_with_new_data;
      EXPECT_EQ(got["new.txt"], Compressible(30000, 2));
    }
    const std::string noise = got["a\\noise.bin"];
    EXPECT_TRUE(noise == old_files.at("a\\noise.bin") || noise == Incompressible(200000));
    got.erase("new.txt");
    got.erase("a\\noise.bin");
    auto rest = old_files;
    rest.erase("a\\noise.bin");
    EXPECT_EQ(got, rest);
  }
  EXPECT_GT(outcomes_with_new_data, 0);
}

// While another writer holds the archive, adding and re-keying take nothing: they neither read
// the table nor write a side file (which would replace the other writer's guard), and they fail.
TEST_F(ArchiveOpsTest, WritersTakeTheLockBeforeTheTableAndTheSideFile) {
  testing_util::RecordingUi ui;
  MakeArchive(pck_);
  testing_util::WriteFileAt(dir_.Child("src/new.txt"), "new");
  const std::string side = SideFilePath(pck_);
  for (bool other_guard : {false, true}) {
    SCOPED_TRACE(other_guard);
    TPckStream other(pck_, platform::OpenMode::kReadWriteExclusive);
    if (other_guard) {
      atableentry t;
      ASSERT_TRUE(ReadFileTable(pck_, t, std::nullopt));
      ASSERT_TRUE(SaveFileTable(side, pck_, Engine().HeaderArchiveSize, Engine().LastTableOffset));
    }
    const std::string guard = other_guard ? testing_util::ReadFileAt(side) : "";
    const std::string before = testing_util::ReadFileAt(pck_);
    EXPECT_EQ(AddFilesWith(pck_, dir_.Child("src"), {"new.txt"}, {}, std::nullopt, nullptr,
                           update::LauncherReporter()),
              1);
    EXPECT_THROW(RekeyArchiveWith(pck_, std::nullopt, Key(3), "pw"), std::exception);
    EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
    EXPECT_EQ(platform::FileExists(side), other_guard);
    if (other_guard) {
      EXPECT_TRUE(testing_util::ReadFileAt(side) == guard);
    }
    platform::DeleteFile(side);
  }
}

// A table write that fails while the disk keeps failing cannot put the old table back at once:
// the side file stays, and restoring from it later gives the archive as it was.
TEST_F(ArchiveOpsTest, FailedTableWriteKeepsTheSideFile) {
  testing_util::RecordingUi ui;
  testing_util::WriteFileAt(dir_.Child("src/new.txt"), Compressible(3000, 5));
  const std::string side = SideFilePath(pck_);
  const std::function<void()> writers[] = {[&] {
                                             AddFilesWith(pck_, dir_.Child("src"), {"new.txt"}, {},
                                                          std::nullopt, nullptr,
                                                          update::LauncherReporter());
                                           },
                                           [&] {
                                             try {
                                               RekeyArchiveWith(pck_, std::nullopt, Key(5), "pw");
                                             } catch (const std::exception&) {
                                             }
                                           }};
  for (const auto& write : writers) {
    int kept = 0;
    for (int n = 0; n < 12; ++n) {
      SCOPED_TRACE(n);
      const auto files = MakeArchive(pck_, 10);
      platform::SetWriteFailureCountdown(n);  // every write from the nth on fails
      write();
      platform::SetWriteFailureCountdown(-1);
      atableentry t;
      if (ReadFileTable(pck_, t, std::nullopt) || ReadFileTable(pck_, t, Key(5))) continue;
      ASSERT_TRUE(platform::FileExists(side)) << "an unreadable archive without its side file";
      ++kept;
      ASSERT_TRUE(RestoreFileTable(pck_, side));
      platform::DeleteFile(side);
      EXPECT_EQ(Contents(pck_, std::nullopt), files);
    }
    EXPECT_GT(kept, 0);
  }
}

// Version 2.3 archives keep their own forms through every operation that rewrites the table.
TEST_F(ArchiveOpsTest, TwoThreeArchivesStayReadable) {
  testing_util::RecordingUi ui;
  ArchiveBuilder b(0x00020003);
  b.AddFile("a\\one.txt", Compressible(5000));
  b.AddGap(3000);
  b.AddFile("two", "2");
  testing_util::WriteFileAt(pck_, b.Build());
  std::map<std::string, std::string> files = {{"a\\one.txt", Compressible(5000)}, {"two", "2"}};
  testing_util::WriteFileAt(dir_.Child("src/three"), Incompressible(700));
  ASSERT_EQ(AddFilesWith(pck_, dir_.Child("src"), {"three"}, {}, std::nullopt, nullptr,
                         update::LauncherReporter()),
            0);
  files["three"] = Incompressible(700);
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
  EXPECT_EQ(Engine().EntrySize, 280);
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
  EXPECT_EQ(Engine().WastedBytes, 0u);
  ASSERT_TRUE(RekeyArchiveWith(pck_, std::nullopt, Key(3), ""));
  EXPECT_EQ(Contents(pck_, Key(3)), files);
  const std::string bytes = testing_util::ReadFileAt(pck_);
  EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 4), 0x00020003u);
  EXPECT_EQ(pck_test::Get32(bytes, 4), bytes.size());
}

// A 2.3 tail's table offset is always enciphered with the default key: creating an archive under
// a record of level 2 changes the program-wide KEY_1, and afterwards sound 2.3 archives must still
// read, and 2.3 tables written then must read in the next session.
TEST_F(ArchiveOpsTest, TwoThreeTablesDoNotFollowTheSessionKeys) {
  testing_util::RecordingUi ui;
  const ProtectKeyRec record = Key(2);
  ArchiveBuilder b(0x00020003);
  b.key = pck_test::BuildKey{2, record.Key1, record.Key2, 0, 0};
  b.AddFile("one", Compressible(3000));
  testing_util::WriteFileAt(pck_, b.Build());
  ASSERT_TRUE(CreateEmptyPckAt(dir_.Child("element/other.pck"), Key(2, 7), "pw"));
  ASSERT_NE(Engine().KEY_1, KEY_1_DEFAULT);
  EXPECT_EQ(Contents(pck_, record),
            (std::map<std::string, std::string>{{"one", Compressible(3000)}}));
  testing_util::WriteFileAt(dir_.Child("src/two"), "2");
  ASSERT_EQ(AddFilesWith(pck_, dir_.Child("src"), {"two"}, {}, record, nullptr,
                         update::LauncherReporter()),
            0);
  ResetEngineState();  // the next session
  EXPECT_EQ(Contents(pck_, record),
            (std::map<std::string, std::string>{{"one", Compressible(3000)}, {"two", "2"}}));
}

TEST_F(ArchiveOpsTest, DefragKeepsEntriesAndProtection) {
  testing_util::RecordingUi ui;
  const auto files = MakeArchive(pck_, 20000);
  atableentry t;
  ASSERT_TRUE(ReadFileTable(pck_, t, std::nullopt));
  EXPECT_GT(Engine().WastedBytes, 90000u);
  // Leftovers of an interrupted run are not taken over.
  testing_util::WriteFileAt(pck_ + "-defrag.pck", "stale");
  testing_util::WriteFileAt(pck_ + "-defrag.pkx", "stale");
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pck"));
  EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pkx"));
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
  atableentry packed;
  ASSERT_TRUE(ReadFileTable(pck_, packed, std::nullopt));
  EXPECT_EQ(Engine().WastedBytes, 0u);
  ASSERT_EQ(packed.size(), t.size());
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(packed[i].fileName, t[i].fileName);
  EXPECT_EQ(packed[0].fileDataOffset, 12u);

  // A protected archive stays readable with its record and keeps its trailer.
  ASSERT_TRUE(RekeyArchiveWith(pck_, std::nullopt, Key(5), "pw"));
  NameDictionary d;
  uint32_t k1, k2;
  TrailerBytes trailer, trailer_after;
  ASSERT_TRUE(ReadFileTable(pck_, t, d, k1, k2, trailer, Key(5)));
  ASSERT_TRUE(DefragPCK(pck_, Key(5), update::LauncherReporter()));
  EXPECT_EQ(Contents(pck_, Key(5)), files);
  ASSERT_TRUE(ReadFileTable(pck_, t, d, k1, k2, trailer_after, Key(5)));
  EXPECT_EQ(trailer_after, trailer);
}

// An archive that another writer holds (a compaction running elsewhere) is not compacted, and
// the copy that writer is building is not taken for a leftover.
TEST_F(ArchiveOpsTest, CompactionLeavesAHeldArchiveAndItsCopyAlone) {
  testing_util::RecordingUi ui;
  const auto files = MakeArchive(pck_, 20000);
  const std::string before = testing_util::ReadFileAt(pck_);
  {
    TPckStream held(pck_, platform::OpenMode::kReadWriteExclusive);
    testing_util::WriteFileAt(pck_ + "-defrag.pck", "a copy being built");
    EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
    EXPECT_EQ(testing_util::ReadFileAt(pck_ + "-defrag.pck"), "a copy being built");
  }
  EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
  // Once it is free, the copy is a leftover and compaction goes ahead.
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter())) << Engine().LastPckError;
  EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pck"));
  EXPECT_EQ(Contents(pck_, std::nullopt), files);
}

// Compaction of an archive that spans a .pkx, cut off at every rename and delete: whatever it
// reported, the next open gives the whole archive, and a compaction that reported success left
// neither a stale .pkx nor a leftover behind.
TEST_F(ArchiveOpsTest, CompactionSurvivesAFailingRenameOrDeleteAnywhere) {
  testing_util::RecordingUi ui;
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const auto files = MakeSpanningArchive(pck_);
    ASSERT_TRUE(platform::FileExists(pkx_));
    testing_util::WriteFileAt(pck_ + "-defrag.pck", "stale");  // an unfinished earlier copy
    platform::SetFileOperationFailureCountdown(n);
    const bool done = DefragPCK(pck_, std::nullopt, update::LauncherReporter());
    platform::SetFileOperationFailureCountdown(-1);
    if (done) {
      EXPECT_FALSE(platform::FileExists(pkx_));
      EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.swap"));
    }
    EXPECT_EQ(Contents(pck_, std::nullopt), files);
    ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
    EXPECT_EQ(Contents(pck_, std::nullopt), files);
    EXPECT_LT(platform::FileSize(pck_), PKX_BOUNDARY);
    for (const char* left :
         {".pkx", "-defrag.pck", "-defrag.pkx", "-defrag.swap", "-defrag.swap.tmp"}) {
      EXPECT_FALSE(platform::FileExists(left[0] == '.' ? pkx_ : pck_ + left)) << left;
    }
  }
}

// Compaction cut off by a failing write anywhere in the copy: the original stays whole and the
// unfinished copy goes.
TEST_F(ArchiveOpsTest, CompactionSurvivesAFailingWriteAnywhere) {
  testing_util::RecordingUi ui;
  int failed = 0;
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    const auto files = MakeArchive(pck_, 3000);
    const std::string before = testing_util::ReadFileAt(pck_);
    platform::SetWriteFailureCountdown(n);
    const bool done = DefragPCK(pck_, std::nullopt, update::LauncherReporter());
    platform::SetWriteFailureCountdown(-1);
    if (!done) {
      ++failed;
      EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
    }
    EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pck"));
    EXPECT_EQ(Contents(pck_, std::nullopt), files);
  }
  EXPECT_GT(failed, 0);
}

// Large entries are copied piece by piece: every piece lands in place, whatever the entry's size
// against the piece, and an entry cut short midway stops the compaction with the original whole.
TEST_F(ArchiveOpsTest, DefragCopiesLargeEntriesWhole) {
  testing_util::RecordingUi ui;
  constexpr size_t kMiB = size_t{1} << 20;
  const std::map<std::string, std::string> files = {
      {"piece", Incompressible(8 * kMiB, 1)},
      {"piece and a byte", Incompressible(8 * kMiB + 1, 2)},
      {"large", Incompressible(19 * kMiB + 7, 3)},
      {"small after", Compressible(5000)}};
  ArchiveBuilder b;
  b.AddGap(3000);
  for (const auto& [name, data] : files) {
    b.AddFile(name, data, name == "small after");
    b.AddGap(3000);
  }
  testing_util::WriteFileAt(pck_, b.Build());
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_TRUE(Contents(pck_, std::nullopt) == files);

  ArchiveBuilder cut;
  cut.AddFile("a", "x");
  const std::string large = Incompressible(12 * kMiB);
  cut.AddFile("cut", large.substr(0, 10 * kMiB), false);
  cut.entries().back().size = cut.entries().back().stored = static_cast<uint32_t>(large.size());
  testing_util::WriteFileAt(pck_, cut.Build());
  const std::string before = testing_util::ReadFileAt(pck_);
  EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
  EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pck"));
}

// The original's pages, gaps included, are let go of while the copy is made, so that the
// replace does not have to give them all up at once at the end.
TEST_F(ArchiveOpsTest, CompactionLetsGoOfTheOriginalsCachedPagesAsItCopies) {
  testing_util::RecordingUi ui;
  constexpr size_t kMiB = size_t{1} << 20;
  ArchiveBuilder b;
  for (int i = 0; i < 3; ++i) {
    b.AddGap(kMiB);
    b.AddFile("f" + std::to_string(i), Incompressible(8 * kMiB, i), false);
  }
  testing_util::WriteFileAt(pck_, b.Build());
  // On the disk and then read: every page cached and clean, as an archive in use is.
  platform::FileStream::Open(pck_, platform::OpenMode::kReadWriteExclusive)->Flush();
  const std::string bytes = testing_util::ReadFileAt(pck_);
  const int64_t size = static_cast<int64_t>(bytes.size());
  const int64_t cached_before = testing_util::CachedBytes(pck_, 0, size);
  if (cached_before < 0) GTEST_SKIP() << "the system does not tell what it caches";
  ASSERT_GT(cached_before, size * 9 / 10);
  const std::string held = pck_ + ".held";
  std::filesystem::create_hard_link(platform::NativePath(pck_), platform::NativePath(held));
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  // What stays is the table, which lies past the last entry, and the page it shares with that.
  EXPECT_LT(testing_util::CachedBytes(held, 0, size), size / 8);
  EXPECT_TRUE(testing_util::ReadFileAt(held) == bytes);  // the original, under its other name
}

TEST_F(ArchiveOpsTest, DefragOfOneEntryAndFailures) {
  testing_util::RecordingUi ui;
  ArchiveBuilder b;
  b.AddGap(100);
  b.AddFile("only", Compressible(1000));
  testing_util::WriteFileAt(pck_, b.Build());
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_EQ(ui.status_texts, std::vector<std::string>{"Обработка 100%"});
  EXPECT_EQ(ui.progress_maximum, 0);
  EXPECT_EQ(Contents(pck_, std::nullopt).at("only"), Compressible(1000));

  // Data that run past the end: false, the original intact, no leftovers.
  ArchiveBuilder bad;
  bad.AddFile("a", "x");
  bad.AddEntry({"past", 100000, 50, 40});
  testing_util::WriteFileAt(pck_, bad.Build());
  const std::string before = testing_util::ReadFileAt(pck_);
  EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_TRUE(testing_util::ReadFileAt(pck_) == before);
  EXPECT_FALSE(platform::FileExists(pck_ + "-defrag.pck"));
  // Empty archive, missing archive, unreadable table.
  ASSERT_TRUE(CreateEmptyPckAt(pck_, std::nullopt, ""));
  EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  EXPECT_FALSE(DefragPCK(dir_.Child("none.pck"), std::nullopt, update::LauncherReporter()));
  testing_util::WriteFileAt(pck_, "garbage");
  EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
}

TEST_F(ArchiveOpsTest, SizeAndProgress) {
  MakeArchive(pck_);
  EXPECT_EQ(GetPckSize(pck_), platform::FileSize(pck_));
  testing_util::RecordingUi ui;
  PckProgr p;
  p.status = TPCKStatus::stWriteEntries;
  p.entries = 10;
  p.entries_progr = 3;
  ShowPckProgress(p, update::LauncherReporter());
  EXPECT_EQ(ui.status_texts.back(), "3 из 10");
  EXPECT_EQ(ui.progress_position, 3);
  EXPECT_EQ(ui.progress_maximum, 10);
  p.status = TPCKStatus::stWriteFiles;
  p.files = 4;
  p.files_progr = 2;
  p.curfile = "dir\\sub\\file.txt";
  ShowPckProgress(p, update::LauncherReporter());
  EXPECT_EQ(ui.status_texts.back(), "file.txt");
  EXPECT_EQ(ui.progress_position, 2);
}

// Records what the engine reports; no ui port is installed, so whatever arrives came this way.
struct RecordingReporter final : EngineReporter {
  void Progress(int64_t position, int64_t maximum) override {
    progress.emplace_back(position, maximum);
  }
  void Status(const std::string& text) override { statuses.push_back(text); }
  void ErrorLine(const std::string& text) override { errors.push_back(text); }
  void Trace(const std::string& text) override { traces.push_back(text); }
  bool SkipHungStep(const std::string&) override { return true; }

  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<std::string> statuses, errors, traces;
};

TEST_F(ArchiveOpsTest, OperationsReportToTheReporterTheyAreGiven) {
  RecordingReporter reporter;
  options_.reporter = &reporter;
  ASSERT_TRUE(CreateEmptyPck("arch", options_));
  EXPECT_EQ(reporter.traces, std::vector<std::string>{"arch.pck не найден, создаем пустой"});

  testing_util::WriteFileAt(dir_.Child("src") + "/one.txt", "one");
  int failed = 0;
  ASSERT_EQ(AddFilesWith(pck_, dir_.Child("src"), {"one.txt", "missing.txt"}, {}, std::nullopt,
                         &failed, reporter),
            0);
  EXPECT_EQ(failed, 1);
  ASSERT_EQ(reporter.errors.size(), 1u);
  EXPECT_EQ(reporter.errors[0].rfind("AddFiles: ", 0), 0u);
  EXPECT_EQ(reporter.statuses, (std::vector<std::string>{"", "one.txt", "missing.txt"}));
  ASSERT_FALSE(reporter.progress.empty());
  EXPECT_EQ(reporter.progress.back(), (std::pair<int64_t, int64_t>{2, 2}));

  reporter.statuses.clear();
  ASSERT_TRUE(DefragPCK(pck_, std::nullopt, reporter));
  EXPECT_EQ(reporter.statuses, std::vector<std::string>{"Обработка 100%"});

  // Without a reporter the same operations run silently.
  EXPECT_TRUE(DefragPCK(pck_));
}

}  // namespace
}  // namespace pck

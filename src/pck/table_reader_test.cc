#include "pck/table_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/test_archive_builder.h"
#include "testing/temp_dir.h"

namespace pck {
namespace {

using pck_test::ArchiveBuilder;
using pck_test::BuildKey;
using pck_test::RecordForm;

class TableReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineState(); }
  void TearDown() override { ResetEngineState(); }  // what the read set

  // Writes `bytes` as the archive and reads it with `key`.
  bool Read(const std::string& bytes, const std::optional<ProtectKeyRec>& key = std::nullopt) {
    testing_util::WriteFileAt(path_, bytes);
    // A read that finds no trailer leaves this as it was, so an old one would look newly read.
    trailer_.clear();
    return ReadFileTable(path_, t_, d_, k1_, k2_, trailer_, key);
  }

  testing_util::TempDir dir_;
  // Built from dir_, which therefore has to be declared before it.
  std::string path_ = dir_.Child("t.pck");
  atableentry t_;
  NameDictionary d_;
  uint32_t k1_ = 0, k2_ = 0;
  TrailerBytes trailer_;
};

// The default keys all differ, so a reader that swapped two of them would fail.
ProtectKeyRec Key(uint8_t level, uint32_t k1 = 0x1111, uint32_t k2 = 0x2222, uint32_t ok = 0x3333,
                  uint16_t tail = 0) {
  ProtectKeyRec r;
  r.Level = level;
  r.Key1 = k1;
  r.Key2 = k2;
  r.OffsetKey = ok;
  r.TailSize = tail;
  return r;
}

// The table offset of an unprotected 2.2 archive.
size_t TableAt(const std::string& s) { return pck_test::Get32(s, s.size() - 272) ^ 0xF2819058; }

BuildKey AsBuildKey(const ProtectKeyRec& r) {
  return BuildKey{r.Level, r.Key1, r.Key2, r.OffsetKey, r.TailSize};
}

TEST_F(TableReaderTest, ReadsEveryVersionAndRecordForm) {
  for (uint32_t version : {0x00020001u, 0x00020002u, 0x00020003u}) {
    SCOPED_TRACE(version);
    ArchiveBuilder b(version);
    b.AddFile("a\\one.txt", pck_test::Compressible(5000));
    b.AddFile("b/two.bin", pck_test::Incompressible(300)).form = RecordForm::kRaw;
    b.AddFile("three", "").form = RecordForm::kOversize;
    ASSERT_TRUE(Read(b.Build()));
    ASSERT_EQ(t_.size(), 3u);
    EXPECT_EQ(Engine().EntrySize, version == 0x00020003u ? 280 : 272);
    EXPECT_EQ(t_[0].PathUtf8(), "a\\one.txt");
    EXPECT_EQ(t_[0].fileDataOffset, 12u);
    EXPECT_EQ(t_[0].fileDataDecompressedSize, 5000u);
    EXPECT_LT(t_[0].fileDataCompressedSize, 5000u);
    EXPECT_EQ(t_[1].PathUtf8(), "b\\two.bin");  // slashes become backslashes
    EXPECT_EQ(t_[1].fileDataCompressedSize, 300u);
    EXPECT_EQ(t_[2].fileName, "three");
    EXPECT_EQ(d_.at("b\\two.bin"), 1);
    EXPECT_EQ(Engine().LastTableOffset, b.data_end());
    EXPECT_EQ(Engine().WastedBytes, 0u);
    EXPECT_EQ(Engine().HeaderArchiveSize, version == 0x00020003u ? 0u : b.Build().size());
  }
}

TEST_F(TableReaderTest, RecordLengthDecidesRawOrCompressed) {
  // Length exactly the entry size: a raw record. One less: a compressed record (here the
  // compressed record padded with garbage to 271 bytes is still a valid zlib stream prefix).
  ArchiveBuilder b;
  b.AddFile("raw", "x").form = RecordForm::kRaw;
  std::string bytes = b.Build();
  ASSERT_TRUE(Read(bytes));
  EXPECT_EQ(t_[0].PathUtf8(), "raw");

  // Rewrite the stored length to 271 around the raw record: it is then read as zlib and fails.
  const size_t table = b.data_end();
  std::string cut = bytes;
  // Each length word is patched under its own key, so the two still agree and the failure comes
  // from decoding, not from the size check.
  pck_test::Patch32(&cut, table, 271 ^ ArchiveBuilder::kKey1);
  pck_test::Patch32(&cut, table + 4, 271 ^ ArchiveBuilder::kKey2);
  EXPECT_FALSE(Read(cut));
}

TEST_F(TableReaderTest, DuplicateNamesKeepLaterRecordAtFirstIndex) {
  ArchiveBuilder b;
  b.AddFile("Textures/A.dds", "first");
  b.AddFile("other", "o");
  b.AddFile("textures\\a.dds", "second!");
  ASSERT_TRUE(Read(b.Build()));
  ASSERT_EQ(t_.size(), 2u);
  EXPECT_EQ(Engine().DuplicateCount, 1);
  EXPECT_EQ(t_[0].PathUtf8(), "textures\\a.dds");
  EXPECT_EQ(t_[0].fileDataDecompressedSize, 7u);
  EXPECT_EQ(d_.at("textures\\a.dds"), 0);
  EXPECT_EQ(d_.at("other"), 1);
  // The replaced record's data count as wasted.
  EXPECT_EQ(Engine().WastedBytes, 5u);
}

TEST_F(TableReaderTest, Cp936NamesAreDecodedAndLowerCased) {
  ArchiveBuilder b;
  // "Привет\ТЕСТ.txt" in code page 936 (Cyrillic is in GBK).
  const std::string gbk = "\xA7\xB1\xA7\xE2\xA7\xDA\xA7\xD3\xA7\xD6\xA7\xE4\\TEST.txt";
  b.AddFile(gbk, "data");
  ASSERT_TRUE(Read(b.Build()));
  // The stored bytes keep their case; only the dictionary key is lowered.
  EXPECT_EQ(t_[0].PathBytes(), gbk);
  // The Cyrillic bytes send the whole path through the conversion, which also lowers the ASCII
  // part.
  EXPECT_EQ(t_[0].fileName, "привет\\test.txt");
}

TEST_F(TableReaderTest, EmptyArchive) {
  ArchiveBuilder b;
  ASSERT_TRUE(Read(b.Build()));
  EXPECT_TRUE(t_.empty());
  EXPECT_TRUE(d_.empty());
  EXPECT_EQ(Engine().LastTableOffset, 12u);
}

TEST_F(TableReaderTest, WastedBytes) {
  ArchiveBuilder b;
  b.AddFile("f", pck_test::Incompressible(100));
  b.AddGap(100);
  std::string bytes = b.Build();
  ASSERT_TRUE(Read(bytes));
  EXPECT_EQ(Engine().LastTableOffset, 212u);
  EXPECT_EQ(Engine().WastedBytes, 100u);
  // With a key record of level 1 or more nothing is counted.
  ArchiveBuilder pb;
  pb.key = AsBuildKey(Key(1));
  pb.AddFile("f", pck_test::Incompressible(100));
  pb.AddGap(100);
  ASSERT_TRUE(Read(pb.Build(), Key(1)));
  EXPECT_EQ(Engine().WastedBytes, 0u);
}

TEST_F(TableReaderTest, ProtectionLevels) {
  const ProtectKeyRec keys[] = {Key(0),
                                Key(1),
                                Key(2),
                                Key(3),
                                Key(4, 5, 6, 7, 300),
                                Key(5, 0xAAAA5555, 0x5555AAAA, 0xDEADBEEF, 280),
                                Key(6, 9, 10, 11, 333)};
  for (const ProtectKeyRec& k : keys) {
    SCOPED_TRACE(static_cast<int>(k.Level));
    ArchiveBuilder b;
    b.key = AsBuildKey(k);
    b.trailer = pck_test::FakeTrailer();
    b.AddFile("a", pck_test::Compressible(1000));
    b.AddFile("b", "bb");
    ASSERT_TRUE(Read(b.Build(), k)) << Engine().LastPckError;
    ASSERT_EQ(t_.size(), 2u);
    EXPECT_EQ(t_[1].fileName, "b");
    EXPECT_EQ(trailer_.size(), 630u);
    EXPECT_EQ(std::string(trailer_.begin(), trailer_.end()), b.trailer);
    uint32_t e1, e2;
    GetPckKeys(k, e1, e2);
    EXPECT_EQ(k1_, e1);
    EXPECT_EQ(k2_, e2);
    EXPECT_EQ(e1, k.Level >= 2 ? k.Key1 : KEY_1_DEFAULT);
  }
}

TEST_F(TableReaderTest, TrailerOnlyWithEnoughExtraBytes) {
  ArchiveBuilder b;
  b.AddFile("a", "x");
  std::string bytes = b.Build();
  const uint32_t recorded = static_cast<uint32_t>(bytes.size());
  // Four bytes more than recorded (ending the file with a version word): no key record fails,
  // a key record reads it without a trailer.
  std::string one_more = bytes + std::string("\x02\0\x02\0", 4);
  EXPECT_FALSE(Read(one_more));
  EXPECT_EQ(Engine().LastPckError, "File size missmatch");
  EXPECT_TRUE(Read(one_more, Key(0)));
  EXPECT_TRUE(trailer_.empty());
  EXPECT_EQ(Engine().HeaderArchiveSize, recorded);
  // 700 bytes more: the last 630 are the trailer.
  std::string extra = pck_test::Incompressible(696) + std::string("\x02\0\x02\0", 4);
  EXPECT_TRUE(Read(bytes + extra, Key(0)));
  EXPECT_EQ(std::string(trailer_.begin(), trailer_.end()), extra.substr(70));
}

TEST_F(TableReaderTest, ForeignFirstWordReadsByLogicalSize) {
  ArchiveBuilder b;
  b.safe_header = false;
  // Without the tag and without a key record the reader takes the real file size as the end, so
  // the false 5 has no effect.
  b.recorded_override = 5;  // not checked without the tag
  b.AddFile("a", "x");
  EXPECT_TRUE(Read(b.Build()));
}

TEST_F(TableReaderTest, ReadingTwoThreeThenTwoTwoUsesRightEntrySize) {
  ArchiveBuilder b23(0x00020003);
  b23.AddFile("a", "x");
  ASSERT_TRUE(Read(b23.Build()));
  EXPECT_EQ(Engine().EntrySize, 280);
  ArchiveBuilder b22;
  b22.AddFile("a", "x");
  ASSERT_TRUE(Read(b22.Build()));
  EXPECT_EQ(Engine().EntrySize, 272);
}

TEST_F(TableReaderTest, MissingFileFailsWithoutText) {
  Engine().LastPckError = "before";
  EXPECT_FALSE(ReadFileTable(dir_.Child("none.pck"), t_, std::nullopt));
  EXPECT_EQ(Engine().LastPckError, "before");
}

// Damaged archives: each case changes a sound archive and names the expected failure text
// ("" = the previous text stays).
TEST_F(TableReaderTest, DamagedArchives) {
  struct Case {
    const char* name;
    uint32_t version;
    std::function<void(ArchiveBuilder&)> setup;
    std::function<void(std::string&)> damage;
    std::string error;
  };
  const auto none = [](ArchiveBuilder&) {};
  const auto keep = [](std::string&) {};
  auto set_version = [](uint32_t v) {
    return [v](std::string& s) { pck_test::Patch32(&s, s.size() - 4, v); };
  };
  const Case cases[] = {
      {"version 2.4", 0x00020002, none, set_version(0x00020004), "Unknown version"},
      {"version 1.2", 0x00020002, none, set_version(0x00010002), "Unknown version"},
      {"recorded size off by one", 0x00020002,
       [](ArchiveBuilder& b) { b.recorded_override = static_cast<uint32_t>(b.data_end()); }, keep,
       "File size missmatch"},
      {"length words disagree", 0x00020002, none, [](std::string& s) { s[TableAt(s) + 4] ^= 1; },
       "Checking entry size error"},
      {"count reading into the tail", 0x00020002, [](ArchiveBuilder& b) { b.count_override = 40; },
       keep, "Checking entry size error"},
      {"count past the end", 0x00020002, [](ArchiveBuilder& b) { b.count_override = 1000; }, keep,
       ""},
      {"count overflowing twice", 0x00020002,
       [](ArchiveBuilder& b) { b.count_override = 0x80000001u; }, keep,
       "Exception in ReadPckOldHeader"},
      {"table offset past the end", 0x00020002, none,
       [](std::string& s) { pck_test::Patch32(&s, s.size() - 272, 0x7FFFFFFF); }, ""},
      {"truncated to 16 bytes", 0x00020002, [](ArchiveBuilder& b) { b.safe_header = false; },
       [](std::string& s) { s = s.substr(0, 16) + s.substr(s.size() - 4); },
       "Exception in ReadPckOldHeader"},
      {"2.3 sign text cut to 13 characters", 0x00020003,
       [](ArchiveBuilder& b) { b.sign_override = ArchiveBuilder::SignText().substr(0, 13); }, keep,
       "Sign text not found"},
      {"2.3 guard word", 0x00020003, none, [](std::string& s) { s[s.size() - 288] ^= 1; },
       "GuardBytes corrupted"},
      {"2.3 second guard word", 0x00020003, none, [](std::string& s) { s[s.size() - 16] ^= 1; },
       "GuardBytes corrupted"},
      {"2.3 table offset too high", 0x00020003, none,
       [](std::string& s) { pck_test::Patch32(&s, s.size() - 280, 0x7FFFFF ^ 0xF2819058); },
       "File table offset is too high"},
      {"2.3 recorded size below 8", 0x00020003, none,
       [](std::string& s) {
         s = s.substr(0, 4) + std::string("\x04\0\0\0\0\0\0\0", 8) + s.substr(12);
       },
       "File size missmatch"},
      {"2.3 recorded size below 8 without tag", 0x00020003,
       [](ArchiveBuilder& b) {
         b.safe_header = false;
         b.recorded_override = 4;
       },
       keep, "Exception in ReadPckHeader"},
      {"2.3 recorded size huge without tag", 0x00020003,
       [](ArchiveBuilder& b) {
         b.safe_header = false;
         b.recorded_override = 0xFFFFFFF0u;
       },
       keep, "Exception in ReadPckHeader"},
      {"record that does not inflate", 0x00020002, none,
       [](std::string& s) { s[TableAt(s) + 8 + 6] ^= 0x55; }, ""},
      {"stored length past the end", 0x00020002, none,
       [](std::string& s) {
         const size_t table = TableAt(s);
         pck_test::Patch32(&s, table, 0x7FFFFFF0 ^ 0xF2819058);
         pck_test::Patch32(&s, table + 4, 0x7FFFFFF0 ^ 0xA5C22361);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveBuilder b(c.version);
    b.AddFile("a\\first", pck_test::Compressible(3000));
    b.AddFile("a\\second", pck_test::Compressible(2000, 3));
    c.setup(b);
    std::string bytes = b.Build();
    c.damage(bytes);
    Engine().LastPckError = "";
    EXPECT_FALSE(Read(bytes));
    EXPECT_EQ(Engine().LastPckError, c.error);
  }
}

// A table offset inside the 12-byte header is refused by both table readers, and so by the side
// file that would roll a failed table write back: what reads can always be restored.
TEST_F(TableReaderTest, TableOffsetInsideTheHeaderIsRefusedLikeTheSideFileRefusesIt) {
  for (uint32_t version : {0x00020002u, 0x00020003u}) {
    for (uint32_t offset : {0u, 4u, 11u, 12u}) {
      SCOPED_TRACE(std::to_string(version) + " offset " + std::to_string(offset));
      ArchiveBuilder b(version);  // no entries: the count does not stop the read
      std::string bytes = b.Build();
      const size_t word = version >= 0x00020003u ? bytes.size() - 280 : bytes.size() - 272;
      pck_test::Patch32(&bytes, word, offset ^ 0xF2819058);
      Engine().LastPckError = "";
      const bool reads = Read(bytes);
      EXPECT_EQ(reads, offset >= 12);
      EXPECT_EQ(Engine().LastPckError, reads ? "" : "File table offset is inside the header");
      const std::string side = SideFilePath(path_);
      ASSERT_TRUE(SaveFileTable(side, path_, static_cast<uint32_t>(bytes.size()), offset));
      EXPECT_EQ(RestoreFileTable(path_, side), reads);
    }
  }
}

TEST_F(TableReaderTest, LyingCountCannotAllocateBeyondTheTable) {
  // A count of a billion in a small file: the header check refuses it before any entry is read.
  ArchiveBuilder b;
  // Stays below the overflow limit of 0x80000000, so the test of two bytes per entry is what
  // refuses it.
  b.count_override = 1000000000;
  b.AddFile("a", "x");
  EXPECT_FALSE(Read(b.Build()));
  // With the check passed (count fits the bytes), reading stops at the first bad entry.
  ArchiveBuilder c;
  c.AddFile("a", "x");
  c.AddGap(100000, '\0');
  std::string bytes = c.Build();
  // 50000 entries ask for 100000 bytes, which the gap provides. The reader reserves by eight bytes
  // per entry, so it makes room for little more than 12500.
  pck_test::Patch32(&bytes, bytes.size() - 8, 50000);
  // Moves the table offset to 12, so file data and zeros are read as if they were entries.
  pck_test::Patch32(&bytes, bytes.size() - 272, 12 ^ 0xF2819058);
  EXPECT_FALSE(Read(bytes));
}

// The argument-taking reader returns everything the launcher's form leaves in Engine() and in
// its out-parameters, and touches none of the engine state itself.
TEST_F(TableReaderTest, ReadFileTableWithReturnsTheReadAndLeavesTheEngineAlone) {
  struct Case {
    const char* name;
    uint32_t version;
    std::optional<ProtectKeyRec> key;
    std::function<void(std::string&)> damage;
  };
  const auto keep = [](std::string&) {};
  const Case cases[] = {
      {"2.2", 0x00020002, std::nullopt, keep},
      {"2.3", 0x00020003, std::nullopt, keep},
      {"2.2 protected with a trailer", 0x00020002, Key(3), keep},
      {"2.3 with a level 2 record", 0x00020003, Key(2), keep},
      {"unknown version", 0x00020002, std::nullopt,
       [](std::string& s) { pck_test::Patch32(&s, s.size() - 4, 0x00020004); }},
      {"2.3 guard word", 0x00020003, std::nullopt, [](std::string& s) { s[s.size() - 288] ^= 1; }},
      {"2.2 length words disagree", 0x00020002, std::nullopt,
       [](std::string& s) { s[TableAt(s) + 4] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveBuilder b(c.version);
    if (c.key) b.key = AsBuildKey(*c.key);
    if (c.key && c.version < 0x00020003) b.trailer = pck_test::FakeTrailer();
    b.AddFile("a\\first", pck_test::Compressible(3000));
    b.AddGap(40);
    b.AddFile("other", "o");
    b.AddFile("A\\First", pck_test::Compressible(2000, 3));
    std::string bytes = b.Build();
    c.damage(bytes);
    testing_util::WriteFileAt(path_, bytes);

    // Every field away from what a read would leave.
    ResetEngineState();
    Engine().LastTableOffset = 777;
    Engine().DuplicateCount = 9;
    Engine().WastedBytes = 55;
    Engine().HeaderArchiveSize = 3;
    Engine().EntrySize = 1;
    Engine().LastPckError = "before";
    Engine().ProtectRec = Key(6, 1, 2, 3, 400);
    Engine().ProtectPassword = "pw";
    const std::string state = DescribeEngineState();
    const TableRead r = ReadFileTableWith(path_, c.key, TableKeys{}, kTableOffsetKey23);
    EXPECT_EQ(DescribeEngineState(), state);

    // The launcher's form on the same archive sets what the result holds.
    k1_ = k2_ = 0;
    trailer_.clear();
    EXPECT_EQ(ReadFileTable(path_, t_, d_, k1_, k2_, trailer_, c.key), r.ok);
    EXPECT_EQ(Engine().LastTableOffset, r.table_offset);
    EXPECT_EQ(Engine().DuplicateCount, r.duplicate_count);
    EXPECT_EQ(Engine().WastedBytes, r.wasted_bytes);
    EXPECT_EQ(Engine().HeaderArchiveSize, r.header_archive_size);
    EXPECT_EQ(Engine().EntrySize, r.entry_size == 0 ? 1 : r.entry_size);
    EXPECT_EQ(Engine().LastPckError, r.error.empty() ? "before" : r.error);
    EXPECT_EQ(t_.size(), r.entries.size());
    EXPECT_EQ(d_, r.dictionary);
    EXPECT_EQ(k1_, r.keys_read ? r.key1 : 0u);
    EXPECT_EQ(k2_, r.keys_read ? r.key2 : 0u);
    EXPECT_EQ(trailer_, r.trailer);
    if (r.ok) {
      EXPECT_EQ(r.entries.size(), 2u);
      EXPECT_EQ(r.duplicate_count, 1);
      EXPECT_EQ(r.table_offset, b.data_end());
      EXPECT_EQ(r.trailer.size(), c.key && c.version < 0x00020003 ? 630u : 0u);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

// A 2.3 tail's table offset is unmasked with the key the caller passes, never with the session's
// pair, which only keys the entries when no record of level 2 or more does.
TEST_F(TableReaderTest, ReadFileTableWithTakesTheTwoThreeOffsetKeyFromItsCaller) {
  ArchiveBuilder b(0x00020003);
  b.AddFile("a", pck_test::Compressible(1000));
  testing_util::WriteFileAt(path_, b.Build());
  const TableKeys defaults;
  const TableKeys other{0x12345678, 0x9ABCDEF0};
  const ProtectKeyRec level2 = Key(2, ArchiveBuilder::kKey1, ArchiveBuilder::kKey2);

  EXPECT_TRUE(ReadFileTableWith(path_, std::nullopt, defaults, kTableOffsetKey23).ok);
  // Another session pair: the offset still reads, the entries do not.
  const TableRead entries_fail = ReadFileTableWith(path_, std::nullopt, other, kTableOffsetKey23);
  EXPECT_FALSE(entries_fail.ok);
  EXPECT_EQ(entries_fail.table_offset, b.data_end());
  EXPECT_EQ(entries_fail.error, "Checking entry size error");
  // With a record that keys the entries, the session pair does not matter at all.
  const TableRead keyed = ReadFileTableWith(path_, level2, other, kTableOffsetKey23);
  EXPECT_TRUE(keyed.ok);
  EXPECT_EQ(keyed.key1, ArchiveBuilder::kKey1);
  // The offset key is the one given.
  const TableRead wrong = ReadFileTableWith(path_, level2, defaults, kTableOffsetKey23 ^ 0x100000);
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.table_offset, b.data_end());
}

TEST_F(TableReaderTest, ReadFileTableWithMissingFileIsNotOkWithoutText) {
  const TableRead r =
      ReadFileTableWith(dir_.Child("none.pck"), std::nullopt, TableKeys{}, kTableOffsetKey23);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.empty());
}

}  // namespace
}  // namespace pck

/*
 * Checks archive tables by writing them to a temporary file and then judging the result twice:
 * through the reader, and through raw words at fixed offsets. The fixture builds a 12-byte header
 * plus filler with ArchiveBuilder, lets WriteFileTable replace what follows, and hands back where
 * the real table starts. Later tests call the argument-taking forms directly to show that they
 * report through return values or arguments and leave the engine state as it was. Shared state is
 * the engine singleton, the random seed and the write-failure countdown, so tests set these before
 * the write they affect and restore them afterwards.
 */
#include "pck/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pck/coding.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/random_test_helper.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "testing/temp_dir.h"

namespace pck {
namespace {

using pck_test::ArchiveBuilder;

// The three key words differ from one another, so a masked word that decodes with one of them
// shows which key was used. With a tail of 0 the written tail still has its plain 280 bytes, as
// the empty-table test checks.
ProtectKeyRec Key(uint8_t level, uint16_t tail = 0) {
  ProtectKeyRec r;
  r.Level = level;
  r.Key1 = 0x10203040;
  r.Key2 = 0x55667788;
  r.OffsetKey = 0x0BADF00D;
  r.TailSize = tail;
  return r;
}

// Only the path field, offset and sizes are filled in; the separate fileName field is not set
// here.
fileTableEntry Named(const std::string& name, uint64_t offset, uint32_t size, uint32_t stored) {
  fileTableEntry e;
  e.filePath = StrToPckName(name);
  e.fileDataOffset = offset;
  e.fileDataDecompressedSize = size;
  e.fileDataCompressedSize = stored;
  return e;
}

class TableWriterTest : public ::testing::Test {
 protected:
  // The fixed seed makes dummy records, padding and random tail bytes repeat from run to run.
  // Tests that need variety set other seeds themselves.
  void SetUp() override {
    ResetEngineState();
    SetRandomSeedForTesting(42);
  }
  void TearDown() override {
    SetRandomSeedForTesting(-1);
    ResetEngineState();  // keys and the last write
  }

  // Writes a header and `data_size` bytes of data, then the table of `t` at the data's end.
  // Returns the table offset the writer gave back.
  uint64_t Write(const atableentry& t, const std::optional<ProtectKeyRec>& key,
                 const TrailerBytes& trailer, uint32_t version = DEFAULT_VERSION,
                 size_t data_size = 1000) {
    {
      // The builder's own tail follows the gap, so the file starts as a complete archive without
      // entries. It is rebuilt on each call, so loops never write over the result of an earlier
      // round.
      ArchiveBuilder b(version);
      b.AddGap(data_size);
      testing_util::WriteFileAt(path_, b.Build());
    }
    TPckStream f(path_, platform::OpenMode::kReadWriteExclusive);
    // With the default 1000 bytes of data this is 12 + 1000 = 1012. The writer takes the variable
    // as input and output: it moves past 1012 when dummy records are put in front of the table.
    uint64_t table_offset = 12 + data_size;
    uint32_t k1, k2;
    // Both words are uninitialized until this call fills them, so it has to come before the write.
    GetPckKeys(key, k1, k2);
    EXPECT_TRUE(WriteFileTable(f, t, table_offset, k1, k2, key, trailer)) << Engine().LastPckError;
    return table_offset;
  }
  std::string Bytes() { return testing_util::ReadFileAt(path_); }

  // Must stay declared before path_, whose initializer calls it; members are initialized in
  // declaration order.
  testing_util::TempDir dir_;
  std::string path_ = dir_.Child("w.pck");
};

TEST_F(TableWriterTest, RoundTripsUnderEveryProtectionLevel) {
  atableentry t = {Named("a\\one.txt", 12, 500, 300), Named("b\\Two.DDS", 312, 10, 10),
                   Named("c", 322, 0, 0)};
  // Level -1 stands for no key at all, which is a different case from a key whose level is 0.
  for (int level = -1; level <= 6; ++level) {
    for (bool with_trailer : {false, true}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " trailer " << with_trailer);
      std::optional<ProtectKeyRec> key;
      // From level 4 the record asks for a 333-byte tail, 53 more than the plain 280, so the
      // reader must cope with a tail of unusual length.
      if (level >= 0) key = Key(static_cast<uint8_t>(level), level >= 4 ? 333 : 0);
      // A trailer needs a key record to be built from, so the unprotected round runs twice with an
      // empty one.
      TrailerBytes trailer = with_trailer && key ? BuildPckTail(*key, "secret") : TrailerBytes();
      const uint64_t table = Write(t, key, trailer);
      atableentry back;
      NameDictionary d;
      uint32_t k1, k2;
      TrailerBytes trailer_back;
      ASSERT_TRUE(ReadFileTable(path_, back, d, k1, k2, trailer_back, key))
          << Engine().LastPckError;
      // The reader must find the real table, not the dummies before it, which is why its offset is
      // compared with the writer's.
      EXPECT_EQ(Engine().LastTableOffset, table);
      ASSERT_EQ(back.size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].filePath, t[i].filePath);
        EXPECT_EQ(back[i].fileDataOffset, t[i].fileDataOffset);
        EXPECT_EQ(back[i].fileDataDecompressedSize, t[i].fileDataDecompressedSize);
        EXPECT_EQ(back[i].fileDataCompressedSize, t[i].fileDataCompressedSize);
      }
      EXPECT_EQ(trailer_back, trailer);
      const std::string bytes = Bytes();
      // Every archive ends with the 2.2 version words (the trailer's, when there is one).
      EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 4), 0x00020002u);
      if (!key) {
        EXPECT_EQ(table, 1012u);  // no dummies
        EXPECT_EQ(pck_test::Get32(bytes, 4), bytes.size());
      } else {
        EXPECT_GT(table, 1012u);  // dummies in front of the table
      }
      if (key && with_trailer) {
        const size_t recorded = pck_test::Get32(bytes, 4);
        // The size recorded in the header stops before the padding, so what remains after taking
        // off the 630-byte trailer is the padding alone. Its length is random, from 8135 to 10292
        // bytes.
        const size_t padding = bytes.size() - recorded - 630;
        EXPECT_GE(padding, 8135u);
        EXPECT_LT(padding, 8135u + 2158u);
        EXPECT_EQ(bytes.substr(bytes.size() - 630), std::string(trailer.begin(), trailer.end()));
      } else {
        // Without a trailer there is no padding either, and the recorded size is the whole file.
        EXPECT_EQ(pck_test::Get32(bytes, 4), bytes.size());
      }
    }
  }
}

// Dummies go with real entries: a key of level 3 adds none to an empty table, so the tail's first
// guard word sits right at 1012.
TEST_F(TableWriterTest, EmptyTableWritesOnlyTheTail) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed);
    std::optional<ProtectKeyRec> key;
    if (keyed) key = Key(3);
    const uint64_t table = Write({}, key, {});
    EXPECT_EQ(table, 1012u);
    const std::string bytes = Bytes();
    EXPECT_EQ(bytes.size(), 1012u + 280u);
    EXPECT_EQ(pck_test::Get32(bytes, 4), 1012u + 280u);
    EXPECT_EQ(pck_test::Get32(bytes, 1012), GUARD_1);
  }
}

TEST_F(TableWriterTest, IncompressibleRecordIsStoredRawWithEntrySizeLength) {
  // A path field of 260 bytes that do not compress: the zlib record is longer than 272 bytes.
  std::string path;
  for (char c : pck_test::Incompressible(1000, 3)) {
    // Zero bytes are skipped because one would end the path early when it is read back; the source
    // of 1000 bytes leaves plenty to reach 260.
    if (path.size() < 260 && c != '\0' && c != '/') path += c;
  }
  ASSERT_EQ(path.size(), 260u);
  fileTableEntry e = Named("", 12, 5, 5);
  // Copied straight into the field because these bytes are not meaningful UTF-8 and StrToPckName
  // would convert them. They fill all 260 places, leaving no terminator.
  std::copy(path.begin(), path.end(), e.filePath.begin());
  // Guards the premise: 260 path bytes and three 32-bit fields make 272, and only a compressed
  // form at least that long brings out the raw case.
  ASSERT_GE(EncodeEntry(DEFAULT_VERSION, e, true).size(), 272u);
  const uint64_t table = Write({e}, std::nullopt, {});
  const std::string bytes = Bytes();
  // Both length words hold the same value under different keys. A length equal to the entry size
  // is what marks the record as uncompressed.
  EXPECT_EQ(pck_test::Get32(bytes, table) ^ KEY_1_DEFAULT, 272u);
  EXPECT_EQ(pck_test::Get32(bytes, table + 4) ^ KEY_2_DEFAULT, 272u);
  // The record starts after the two length words, 8 bytes in, and is not masked itself, so the
  // path can be compared directly.
  EXPECT_EQ(bytes.substr(table + 8, 260), path);
  atableentry back;
  ASSERT_TRUE(ReadFileTable(path_, back, std::nullopt));
  EXPECT_EQ(back[0].PathBytes(), path);
}

TEST_F(TableWriterTest, OneEntryWithKeyGetsExactlyOneDummy) {
  fileTableEntry e = Named("only", 12, 100, 50);
  const ProtectKeyRec key = Key(2);
  for (int64_t seed : {1, 2, 3, 4, 5}) {
    SetRandomSeedForTesting(seed);
    const uint64_t table = Write({e}, key, {});
    // Two length words plus the compressed record. The dummy takes up as much room as the real
    // record, so the table moves by exactly this amount.
    const size_t stored = 8 + EncodeEntry(DEFAULT_VERSION, e, true).size();
    EXPECT_EQ(table, 1012u + stored);
    // The dummy's length words cannot be taken apart with the archive's keys.
    const std::string bytes = Bytes();
    // A real record gives the same length from both words once unmasked; a dummy must give two
    // different values.
    EXPECT_NE(pck_test::Get32(bytes, 1012) ^ key.Key1, pck_test::Get32(bytes, 1016) ^ key.Key2);
  }
  // Two entries: one or two dummies, never more.
  atableentry two = {e, Named("second", 62, 3, 3)};
  // Nineteen seeds cover both outcomes without fixing which seed gives which. A single dummy
  // matches the first entry's size, and two match the sizes of both entries.
  for (int64_t seed = 1; seed < 20; ++seed) {
    SetRandomSeedForTesting(seed);
    const uint64_t table = Write(two, key, {});
    const size_t one = 8 + EncodeEntry(DEFAULT_VERSION, two[0], true).size();
    const size_t both = one + 8 + EncodeEntry(DEFAULT_VERSION, two[1], true).size();
    EXPECT_TRUE(table == 1012u + one || table == 1012u + both) << table;
  }
}

TEST_F(TableWriterTest, TailFeaturesOfLevelsFourAndFive) {
  fileTableEntry e = Named("x", 12, 1, 1);
  {
    const ProtectKeyRec key = Key(4, 300);
    const uint64_t table = Write({e}, key, {});
    const std::string bytes = Bytes();
    const uint32_t recorded = pck_test::Get32(bytes, 4);
    // No trailer was given, so the recorded size is the end of the file and the tail starts 300
    // bytes before it.
    const size_t tail = recorded - 300;
    EXPECT_EQ(pck_test::Get32(bytes, tail), GUARD_1);
    // Level 4 still masks the table offset with the first table key; level 5 below uses OffsetKey
    // instead.
    EXPECT_EQ(pck_test::Get32(bytes, tail + 8) ^ key.Key1, table);
    EXPECT_EQ(pck_test::Get32(bytes, tail + 268), GUARD_2);
    // The second guard ends at 272, and the 300-byte tail has 300 - 280 = 20 extra bytes there, so
    // the count moves from 272 to 292.
    EXPECT_EQ(pck_test::Get32(bytes, tail + 292), 1u);  // count after 20 random bytes
    EXPECT_EQ(bytes.substr(tail + 12, 37), ArchiveBuilder::SignText());
  }
  {
    const ProtectKeyRec key = Key(5, 280);
    const uint64_t table = Write({e}, key, {});
    const std::string bytes = Bytes();
    const size_t tail = bytes.size() - 280;
    EXPECT_EQ(pck_test::Get32(bytes, tail + 8) ^ key.OffsetKey, table);
    // At level 5 the sign text is gone: its first four bytes are zero, and the text must not turn
    // up anywhere in the file.
    EXPECT_EQ(pck_test::Get32(bytes, tail + 12), 0u);
    EXPECT_EQ(bytes.find(ArchiveBuilder::SignText()), std::string::npos);
    // The 37 text bytes and these 219 zeros make up the 256-byte sign area, which ends at 268
    // where the second guard starts.
    EXPECT_EQ(bytes.substr(tail + 12 + 37, 219), std::string(219, '\0'));
  }
}

TEST_F(TableWriterTest, VersionsOfRewrittenTables) {
  atableentry t = {Named("a", 12, 10, 10)};
  // 2.1 becomes 2.2: words 2, 2 at tail offset 4 and at the end.
  Write(t, std::nullopt, {}, 0x00020001);
  std::string bytes = Bytes();
  // The tail is 280 bytes, so its offset 4 lies 276 bytes before the end of the file.
  EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 276), 0x00020002u);
  EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 4), 0x00020002u);
  // 2.3 stays 2.3 in the form its reader reads, with the 64-bit recorded size.
  t[0].fileDataOffset = 12;
  Write(t, std::nullopt, {}, 0x00020003);
  bytes = Bytes();
  EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 4), 0x00020003u);
  EXPECT_EQ(pck_test::Get32(bytes, 4), bytes.size());
  // Upper half of the 64-bit size that starts at header offset 4; it is zero for so small a file.
  EXPECT_EQ(pck_test::Get32(bytes, 8), 0u);
  atableentry back;
  ASSERT_TRUE(ReadFileTable(path_, back, std::nullopt)) << Engine().LastPckError;
  // Entries of 2.3 take 280 bytes rather than 272, because of one extra 32-bit word and a 64-bit
  // offset.
  EXPECT_EQ(Engine().EntrySize, 280);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fileName, "a");
}

TEST_F(TableWriterTest, OffsetsOfFourGiBFailBeforeAnythingIsCut) {
  // Takes the bytes of a good archive first, so the end of the test can show that neither refused
  // call changed the file.
  const std::string before = [&] {
    Write({Named("a", 12, 10, 10)}, std::nullopt, {});
    return Bytes();
  }();
  TPckStream f(path_, platform::OpenMode::kReadWriteExclusive);
  uint64_t table = 1012;
  // 2^32 is the first offset that no longer fits the 32-bit field of a 2.2 record.
  atableentry far = {Named("far", uint64_t{1} << 32, 10, 10)};
  EXPECT_FALSE(WriteFileTable(f, far, table, Engine().KEY_1, Engine().KEY_2, std::nullopt, {}));
  EXPECT_NE(Engine().LastPckError.find("4 GiB"), std::string::npos) << Engine().LastPckError;
  // Here the table is empty and its own start is too large, so the limit has to be checked for the
  // table offset as well as for the entries.
  uint64_t high = uint64_t{1} << 32;
  EXPECT_FALSE(WriteFileTable(f, {}, high, Engine().KEY_1, Engine().KEY_2, std::nullopt, {}));
  EXPECT_EQ(Bytes(), before);
}

TEST_F(TableWriterTest, FailedWriteReturnsFalse) {
  atableentry t = {Named("a", 12, 10, 10)};
  Write(t, std::nullopt, {});
  TPckStream f(path_, platform::OpenMode::kReadWriteExclusive);
  uint64_t table = 1012;
  // A countdown of 0 makes the next write fail. It is set only after the stream is open and the
  // archive written, and put back to -1 right after the call because TearDown does not do so.
  platform::SetWriteFailureCountdown(0);
  EXPECT_FALSE(WriteFileTable(f, t, table, Engine().KEY_1, Engine().KEY_2, std::nullopt, {}));
  platform::SetWriteFailureCountdown(-1);
  EXPECT_EQ(Engine().LastPckError, "Stream write error");
}

// The argument-taking writer returns its reason and where the table starts; only the launcher's
// form puts the reason into LastPckError.
TEST_F(TableWriterTest, WriteFileTableWithReturnsItsErrorAndLeavesTheEngineAlone) {
  atableentry t = {Named("a", 12, 10, 10), Named("b", 22, 5, 5)};
  Write(t, std::nullopt, {});
  // Set after Write, which goes through the engine's form and could change them. The snapshot
  // taken next is compared after two failures and one success.
  Engine().LastPckError = "before";
  Engine().LastTableOffset = 5;
  const std::string state = DescribeEngineState();
  TableWrite written;
  {
    TPckStream f(path_, platform::OpenMode::kReadWriteExclusive);
    const TableWrite far = WriteFileTableWith(f, {Named("far", uint64_t{1} << 32, 10, 10)}, 1012,
                                              KEY_1_DEFAULT, KEY_2_DEFAULT, std::nullopt, {});
    EXPECT_FALSE(far.ok);
    EXPECT_NE(far.error.find("4 GiB"), std::string::npos) << far.error;
    platform::SetWriteFailureCountdown(0);
    const TableWrite failed =
        WriteFileTableWith(f, t, 1012, KEY_1_DEFAULT, KEY_2_DEFAULT, std::nullopt, {});
    platform::SetWriteFailureCountdown(-1);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Stream write error");
    EXPECT_EQ(DescribeEngineState(), state);

    // A protected write starts the real table past the dummies, and says so.
    written =
        WriteFileTableWith(f, t, 1012, 0x10203040, 0x55667788, Key(3), BuildPckTail(Key(3), "pw"));
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_TRUE(written.error.empty());
    EXPECT_GT(written.table_offset, 1012u);
    EXPECT_EQ(DescribeEngineState(), state);
    // The stream is flushed and then closed by the end of the block before the file is read again
    // by its path.
    f.Flush();
  }
  atableentry back;
  NameDictionary d;
  uint32_t k1 = 0, k2 = 0;
  TrailerBytes trailer;
  ASSERT_TRUE(ReadFileTable(path_, back, d, k1, k2, trailer, Key(3))) << Engine().LastPckError;
  // The reader does update the engine, and it must arrive at the offset the writer returned.
  EXPECT_EQ(Engine().LastTableOffset, written.table_offset);
  EXPECT_EQ(back.size(), 2u);
}

// The keyed tail writer moves the session's pair to a level 2 record's pair before it writes.
TEST_F(TableWriterTest, WritePckTailKeyedWithUpdatesTheSessionPairItIsGiven) {
  // Starting from the pair {1, 2}, no key and level 1 leave it alone, and level 2 replaces it with
  // the record's Key1 and Key2.
  struct Case {
    std::optional<ProtectKeyRec> key;
    TableKeys after;
  } cases[] = {
      {std::nullopt, TableKeys{1, 2}},
      {Key(1), TableKeys{1, 2}},
      {Key(2), TableKeys{0x10203040, 0x55667788}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key->Level : -1);
    {
      ArchiveBuilder b;
      testing_util::WriteFileAt(path_, b.Build());
    }
    const std::string state = DescribeEngineState();
    TPckStream f(path_, platform::OpenMode::kReadWriteExclusive);
    // Just past the header, so the new 280-byte tail exactly covers the one the builder wrote and
    // the file keeps its 292 bytes.
    f.Seek(12);
    TableKeys session{1, 2};
    WritePckTailKeyedWith(f, 0, c.key, {}, 12, session);
    EXPECT_EQ(session.key1, c.after.key1);
    EXPECT_EQ(session.key2, c.after.key2);
    EXPECT_EQ(DescribeEngineState(), state);
    f.Flush();
    // The tail's table offset is masked with the pair's first key.
    const std::string bytes = Bytes();
    // The offset word is at tail offset 8, which is 280 - 8 = 272 bytes from the end. Unmasking it
    // gives the 12 passed in.
    EXPECT_EQ(pck_test::Get32(bytes, bytes.size() - 272) ^ c.after.key1, 12u);
  }
}

// The level a trailer records is read back only from a trailer this program writes: an
// unprotected archive's last bytes (whose tail looks like a trailer's second half) and a foreign
// trailer give 0.
TEST_F(TableWriterTest, TrailerProtectLevelReadsOnlyOurTrailers) {
  for (uint8_t level = 1; level <= kMaxProtectLevel; ++level) {
    const TrailerBytes t = BuildPckTail(Key(level), "pw");
    EXPECT_EQ(TrailerProtectLevel(t.data(), t.size()), level);
  }
  TrailerBytes t = BuildPckTail(Key(2), "pw");
  // One byte short of 630 is enough for the trailer to be refused.
  EXPECT_EQ(TrailerProtectLevel(t.data(), t.size() - 1), 0);
  // Byte 349 holds the level plus 15, so 15 means level 0, and the value set further down is one
  // above the highest level. Both count as no level.
  t[349] = 15;  // level 0
  EXPECT_EQ(TrailerProtectLevel(t.data(), t.size()), 0);
  t[349] = 15 + kMaxProtectLevel + 1;
  EXPECT_EQ(TrailerProtectLevel(t.data(), t.size()), 0);
  const std::string fake = pck_test::FakeTrailer();
  EXPECT_EQ(TrailerProtectLevel(reinterpret_cast<const uint8_t*>(fake.data()), fake.size()), 0);
  ArchiveBuilder b;
  b.AddFile("a", pck_test::Incompressible(2000));
  const std::string plain = b.Build();
  // The last 280 of these 630 bytes are the archive's real tail, so its guard, version and sign
  // text fall at 350 and after, just as in a trailer. Only the 350 bytes before them can tell the
  // two apart.
  EXPECT_EQ(
      TrailerProtectLevel(reinterpret_cast<const uint8_t*>(plain.data()) + plain.size() - 630, 630),
      0);
}

// The parts add up to 630 bytes: 128 zeros, 77 printable characters, 128 zeros, a 16-byte MD5, one
// level byte, and from 350 on something laid out like a 280-byte tail.
TEST_F(TableWriterTest, ProtectionTrailerLayout) {
  const ProtectKeyRec key = Key(3);
  const TrailerBytes t = BuildPckTail(key, "пароль");
  ASSERT_EQ(t.size(), 630u);
  const std::string s(t.begin(), t.end());
  EXPECT_EQ(s.substr(0, 128), std::string(128, '\0'));
  EXPECT_EQ(s.substr(205, 128), std::string(128, '\0'));
  for (int i = 128; i < 205; ++i) EXPECT_TRUE(t[i] >= 0x20 && t[i] < 0x7F) << i;
  // The password's bytes in code page 936 (Cyrillic is in it, two bytes a letter).
  const std::string pw = platform::Utf8ToCp936("пароль");
  ASSERT_EQ(pw.size(), 12u);
  const Md5Digest expected = Md5Of(pw);
  EXPECT_EQ(s.substr(333, 16), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(t[349], 3 + 15);
  EXPECT_EQ(pck_test::Get32(s, 350), GUARD_1);
  EXPECT_EQ(pck_test::Get32(s, 354), 0x00020002u);
  // Takes the place of a table offset but is a random number, so only its range can be checked;
  // the same goes for the entry count at 622.
  EXPECT_LT(pck_test::Get32(s, 358), 0x7FFFFFFEu);
  EXPECT_EQ(s.substr(362, 37), ArchiveBuilder::SignText());
  EXPECT_EQ(s.substr(399, 219), std::string(219, '\0'));
  EXPECT_EQ(pck_test::Get32(s, 618), GUARD_2);
  const uint32_t count = pck_test::Get32(s, 622);
  EXPECT_GE(count, 10u);
  EXPECT_LE(count, 1259u);
  EXPECT_EQ(pck_test::Get32(s, 626), 0x00020002u);
}

// Covers conversion to code page 936 and cutting to the 260-byte field.
TEST(StrToPckNameTest, Forms) {
  struct Case {
    std::string path;
    std::string stored;
  };
  const Case cases[] = {
      {"a\\b.txt", "a\\b.txt"},
      {std::string(300, 'x'), std::string(260, 'x')},
      {"\xE4\xB8\xAD.txt", "\xD6\xD0.txt"},  // a Chinese character in code page 936
      {"\xF0\x9F\x98\x80", "??"},            // no equivalent: one '?' per UTF-16 unit
  };
  for (const Case& c : cases) {
    fcharname f = StrToPckName(c.path);
    fileTableEntry e;
    e.filePath = f;
    EXPECT_EQ(e.PathBytes(), c.stored);
    // A name that fills the field has no terminator, and index 260 would be past its end, so only
    // shorter names are checked for one.
    if (c.stored.size() < 260) {
      EXPECT_EQ(f[c.stored.size()], '\0');
    }
  }
}

}  // namespace
}  // namespace pck

/*
 * These tests run TPckStream against real files in a temporary directory, using sparse files to
 * reach PKX_BOUNDARY without filling the disk. They cover reads, writes, resizing and copies on
 * both sides of the boundary, and what opening learns from the version and header bytes. Several
 * close a stream by leaving a scope before they look at the files on disk. Write failures are
 * injected through a countdown that has to be switched off again afterwards.
 */
#include "pck/pck_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "pck/test_archive_builder.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "testing/temp_dir.h"

namespace pck {
namespace {

// A sparse file of `size` bytes whose last bytes are `tail` (costs no disk).
void MakeSparse(const std::string& path, int64_t size, const std::string& tail = "") {
  auto f = platform::FileStream::Open(path, platform::OpenMode::kCreate);
  // The hole stops short by the tail's length, so writing the tail brings the file to exactly
  // `size` bytes.
  f->SetSize(size - static_cast<int64_t>(tail.size()));
  f->Seek(size - static_cast<int64_t>(tail.size()));
  f->WriteAll(tail.data(), static_cast<int64_t>(tail.size()));
}

// Gives each test its own directory. `dir_` must stay the first member, because the two paths are
// initialised from it.
class PckStreamTest : public ::testing::Test {
 protected:
  testing_util::TempDir dir_;
  std::string pck_ = dir_.Child("a.pck");
  std::string pkx_ = dir_.Child("a.pkx");
};

TEST_F(PckStreamTest, WriteAcrossBoundaryCreatesPkx) {
  // Four bytes short of the boundary, so the ten-byte write below puts \"0123\" in the .pck file
  // and \"456789\" in a .pkx file that does not exist yet.
  MakeSparse(pck_, PKX_BOUNDARY - 4);
  {
    TPckStream s(pck_, platform::OpenMode::kReadWriteExclusive);
    EXPECT_EQ(s.PkxFile(), nullptr);
    s.Seek(PKX_BOUNDARY - 4);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Position(), PKX_BOUNDARY + 6);
    EXPECT_EQ(s.Size(), PKX_BOUNDARY + 6);
  }
  EXPECT_EQ(platform::FileSize(pck_), PKX_BOUNDARY);
  EXPECT_EQ(testing_util::ReadFileAt(pkx_), "456789");

  // Reading across the boundary returns both parts in order and the sum of both counts.
  TPckStream r(pck_, platform::OpenMode::kReadShared);
  ASSERT_NE(r.PkxFile(), nullptr);
  r.Seek(PKX_BOUNDARY - 4);
  char buf[16] = {};
  // Sixteen bytes are asked for but ten remain: 4 in the .pck file and 6 in the .pkx file.
  EXPECT_EQ(r.Read(buf, 16), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // The version is read from the last four bytes of the .pkx file.
  EXPECT_EQ(r.Version(), pck_test::Get32("6789", 0));
  // Byte PKX_BOUNDARY is the .pkx file's byte 0.
  r.Seek(PKX_BOUNDARY);
  EXPECT_EQ(r.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], '4');
  // Invariant: below the boundary the .pkx file's own position is 0.
  r.Seek(100);
  // A nonzero position here would be added to the logical one, and Position would no longer give
  // 100.
  EXPECT_EQ(r.PkxFile()->Position(), 0);
  EXPECT_EQ(r.Position(), 100);
}

TEST_F(PckStreamTest, SettingSizeAtOrBelowBoundaryDeletesPkx) {
  MakeSparse(pck_, PKX_BOUNDARY);
  testing_util::WriteFileAt(pkx_, "continuation");
  {
    TPckStream s(pck_, platform::OpenMode::kReadWriteExclusive);
    // \"continuation\" is 12 bytes long.
    EXPECT_EQ(s.Size(), PKX_BOUNDARY + 12);
    s.SetSize(PKX_BOUNDARY + 4);
    EXPECT_EQ(s.Size(), PKX_BOUNDARY + 4);
    EXPECT_EQ(platform::FileSize(pkx_), 4);
    // Going from above the boundary to below it has to drop the whole .pkx file and shorten the
    // .pck file as well.
    s.SetSize(1000);
    EXPECT_EQ(s.Size(), 1000);
    EXPECT_EQ(s.PkxFile(), nullptr);
  }
  EXPECT_FALSE(platform::FileExists(pkx_));
  EXPECT_EQ(platform::FileSize(pck_), 1000);
}

TEST_F(PckStreamTest, ShortPckIgnoresExistingPkx) {
  // The explicit length of 4 keeps the zero bytes of the version word, which a plain C string
  // would cut off. Read as little-endian, the bytes give 0x00020002.
  testing_util::WriteFileAt(pck_, std::string(100, 'a') + std::string("\x02\x00\x02\x00", 4));
  testing_util::WriteFileAt(pkx_, "should never be read");
  TPckStream s(pck_, platform::OpenMode::kReadShared);
  EXPECT_EQ(s.PkxFile(), nullptr);
  EXPECT_EQ(s.Size(), 104);
  EXPECT_EQ(s.Version(), 0x00020002u);
  EXPECT_EQ(testing_util::ReadFileAt(pkx_), "should never be read");
}

TEST_F(PckStreamTest, PckAtBoundaryWithoutPkxCreatesEmptyPkx) {
  MakeSparse(pck_, PKX_BOUNDARY, std::string("\x02\x00\x02\x00", 4));
  // Even a stream opened for reading creates the missing .pkx file. As that file is empty, the
  // last four bytes of the archive are still those of the .pck file.
  TPckStream s(pck_, platform::OpenMode::kReadShared);
  EXPECT_TRUE(platform::FileExists(pkx_));
  EXPECT_EQ(platform::FileSize(pkx_), 0);
  EXPECT_EQ(s.Size(), PKX_BOUNDARY);
  EXPECT_EQ(s.Version(), 0x00020002u);
}

TEST_F(PckStreamTest, HeaderAndVersionOnOpening) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t version;
    bool has_safe_header;
    uint32_t offset;  // recorded size as read
  };
  // Sixteen bytes serve as both header and version: first tag, recorded size, second tag, and a
  // last word that is also the archive's final four bytes.
  std::string good;
  pck_test::Put32(&good, SAFE_TAG_1);
  pck_test::Put32(&good, 16);
  pck_test::Put32(&good, SAFE_TAG_2);
  pck_test::Put32(&good, 0x00020001);
  std::string foreign = good;
  // Only the first tag changes, so the version and the recorded size are still read while the
  // header is reported as absent.
  pck_test::Patch32(&foreign, 0, 0x11223344);
  const Case cases[] = {
      {"empty file", "", 0, false, 0},
      {"three bytes", "abc", 0, false, 0},
      {"safe header", good, 0x00020001, true, 16},
      {"foreign first word", foreign, 0x00020001, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_util::WriteFileAt(pck_, c.bytes);
    TPckStream s(pck_, platform::OpenMode::kReadShared);
    EXPECT_EQ(s.Version(), c.version);
    EXPECT_EQ(s.hasSafeHeader(), c.has_safe_header);
    EXPECT_EQ(s.SafeHeader().offset, c.offset);
    // Opening moves about to read the version and header, and has to end at the start again.
    EXPECT_EQ(s.Position(), 0);
  }
  // 2.3: the header is read as the 64-bit form.
  std::string h23;
  pck_test::Put32(&h23, SAFE_TAG_1);
  // The value needs more than 32 bits, so reading it through the older, narrower form would not
  // give the expected offset. The version word that follows selects the wide form.
  pck_test::Put64(&h23, 0x100000010ull);
  pck_test::Put32(&h23, 0x00020003);
  testing_util::WriteFileAt(pck_, h23);
  TPckStream s(pck_, platform::OpenMode::kReadShared);
  EXPECT_TRUE(s.hasSafeHeader());
  EXPECT_EQ(s.SafeHeader1().offset, 0x100000010ull);
}

TEST_F(PckStreamTest, CreateModeGivesDefaultVersionAndNoHeader) {
  // Old contents show that create mode empties an existing file and takes neither version nor
  // header from it.
  testing_util::WriteFileAt(pck_, std::string(400, 'z'));
  TPckStream s(pck_, platform::OpenMode::kCreate);
  EXPECT_EQ(s.Version(), DEFAULT_VERSION);
  EXPECT_FALSE(s.hasSafeHeader());
  EXPECT_EQ(s.Size(), 0);
  EXPECT_FALSE(s.Changed());
  EXPECT_EQ(s.FileTableOffset(), 0);
}

TEST_F(PckStreamTest, Copies) {
  testing_util::WriteFileAt(pck_, pck_test::Incompressible(200000));
  const std::string src = testing_util::ReadFileAt(pck_);
  TPckStream s(pck_, platform::OpenMode::kReadShared);
  {
    TPckStream d(dir_.Child("b.pck"), platform::OpenMode::kCreate);
    s.Seek(10);
    EXPECT_EQ(s.CopyToPck(d, 150000), 150000);
    // Past the end the chunked copy returns the short count.
    EXPECT_EQ(s.CopyToPck(d, 100000), 50000 - 10);
    MemoryStream m("0123456789");
    // The source holds ten bytes, so asking for 100 returns 10 without an error.
    EXPECT_EQ(d.CopyFromStream(m, 100), 10);
    EXPECT_EQ(d.CopyFromStream(m, 0), 0);
  }
  EXPECT_EQ(testing_util::ReadFileAt(dir_.Child("b.pck")), src.substr(10) + "0123456789");
  // CopyTo raises when the archive ends early.
  MemoryStream m;
  // Ten bytes remain, one fewer than the copy asks for.
  s.Seek(199990);
  EXPECT_THROW(s.CopyTo(m, 11), platform::Error);
  s.Seek(5);
  EXPECT_EQ(s.CopyTo(m, 70000), 70000);
  EXPECT_EQ(m.data(), src.substr(5, 70000));
}

TEST_F(PckStreamTest, CopyToPckAcrossBoundariesOnBothSides) {
  MakeSparse(pck_, PKX_BOUNDARY, "ABCD");
  testing_util::WriteFileAt(pkx_, "EFGHIJ");
  const std::string target = dir_.Child("t.pck");
  // The target is one byte nearer its end than the source is to the boundary, so the two sides
  // cross at different moments. \"ABC\" fills the target's .pck file, and \"D\" and \"EFGH\" go to
  // its .pkx file.
  MakeSparse(target, PKX_BOUNDARY - 3);
  {
    TPckStream src(pck_, platform::OpenMode::kReadShared);
    TPckStream dst(target, platform::OpenMode::kReadWriteExclusive);
    src.Seek(PKX_BOUNDARY - 4);
    dst.Seek(PKX_BOUNDARY - 3);
    EXPECT_EQ(src.CopyToPck(dst, 8), 8);
    EXPECT_EQ(src.Position(), PKX_BOUNDARY + 4);
    EXPECT_EQ(dst.Position(), PKX_BOUNDARY + 5);
    // Past the end of the source: the short count.
    EXPECT_EQ(src.CopyToPck(dst, 100), 2);
    // A failed write is an error, not a short copy.
    src.Seek(0);
    platform::SetWriteFailureCountdown(0);
    EXPECT_THROW(src.CopyToPck(dst, 10), platform::Error);
    // Switches the injected failure off, so that it does not reach later writes.
    platform::SetWriteFailureCountdown(-1);
  }
  EXPECT_EQ(platform::FileSize(target), PKX_BOUNDARY);
  // \"D\", \"EFGH\" and \"IJ\" from the two successful copies; the failed one added nothing.
  EXPECT_EQ(testing_util::ReadFileAt(dir_.Child("t.pkx")), "DEFGHIJ");
  TPckStream check(target, platform::OpenMode::kReadShared);
  check.Seek(PKX_BOUNDARY - 3);
  char buf[10];
  // Three bytes come from the .pck file and seven from the .pkx file.
  ASSERT_EQ(check.Read(buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), "ABCDEFGHIJ");
}

TEST_F(PckStreamTest, WriteBufferRaisesOnFailedWrite) {
  TPckStream s(pck_, platform::OpenMode::kCreate);
  platform::SetWriteFailureCountdown(0);
  EXPECT_THROW(s.WriteBuffer("abc", 3), platform::Error);
  platform::SetWriteFailureCountdown(-1);
  // The same stream accepts a write after the failure, and a size of 3 shows that the failed
  // attempt left no bytes behind.
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Size(), 3);
}

}  // namespace
}  // namespace pck

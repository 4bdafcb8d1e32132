/*
 * Checks the MD5 helpers against known digests and against each other, so that file, stream,
 * one-shot and incremental hashing must agree on the same content.
 */
#include "update/md5.h"

#include <gtest/gtest.h>

#include "pck/stream.h"
#include "platform/error.h"
#include "testing/temp_dir.h"

namespace update {
namespace {

TEST(Md5Test, FileAndStreamGiveUpperCaseDigits) {
  testing_util::TempDir dir;
  struct Case {
    std::string content;
    const char* md5;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
  };
  for (const Case& c : cases) {
    dir.WriteFile("f.bin", c.content);
    EXPECT_EQ(FileMD5(dir.Child("f.bin")), c.md5);
    pck::MemoryStream stream(c.content);
    stream.Seek(stream.Size());  // hashing rewinds first
    EXPECT_EQ(StreamMD5(stream), c.md5);
    EXPECT_EQ(Md5Hex(c.content), c.md5);
  }
}

TEST(Md5Test, LargeFileIsHashedWhole) {
  // Larger than one read buffer, with a distinct tail, so a short read would change the digest.
  std::string content(3 * 1024 * 1024 + 17, 'a');
  content.back() = 'b';
  testing_util::TempDir dir;
  dir.WriteFile("big.bin", content);
  Md5 incremental;
  // Steps of 1000 do not divide the 3145745 bytes, so the last piece has 745; substr shortens it
  // by itself. The pieces also never line up with the 1 MiB file reads.
  for (size_t i = 0; i < content.size(); i += 1000) {
    incremental.Update(std::string_view(content).substr(i, 1000));
  }
  const std::string expected = incremental.FinishHex();
  EXPECT_EQ(FileMD5(dir.Child("big.bin")), expected);
  EXPECT_EQ(Md5Hex(content), expected);
  // Only the last byte differs here, which proves that the tail counts in the digest.
  EXPECT_NE(expected, Md5Hex(std::string(content.size(), 'a')));
}

TEST(Md5Test, MissingFileIsAnError) {
  testing_util::TempDir dir;
  EXPECT_THROW(FileMD5(dir.Child("missing.bin")), platform::Error);
}

}  // namespace
}  // namespace update

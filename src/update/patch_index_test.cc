#include "update/patch_index.h"

#include <gtest/gtest.h>

#include "update/delta_patch.h"

namespace update {
namespace {

const std::string kA(32, 'A');
const std::string kB = "0123456789ABCDEF0123456789ABCDEF";
const std::string kC(32, 'C');

TEST(PatchIndexTest, WrittenIndexReadsBack) {
  PatchIndex index;
  index[{kA, kB}] = {"patches/5/" + kA + "-" + kB, 1234, 99999};
  index[{kC, kB}] = {"patches/4/x_y.zst", 1, 0};
  const std::string text = FormatPatchIndex(index);
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
            "patches/5/" + kA + "-" + kB + "=" + kA + "," + kB + ",1234,99999\r\n");
  std::string error;
  const std::optional<PatchIndex> read = ParsePatchIndex(text, error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(read->at({kC, kB}).path, "patches/4/x_y.zst");
  EXPECT_EQ(read->at({kC, kB}).size, 1u);
  EXPECT_EQ(read->at({kA, kB}).size, 1234u);
  EXPECT_EQ(read->at({kA, kB}).copy_size, 99999u);
  // Lone LF line ends and empty lines are read as well; nothing at all is an empty index.
  ASSERT_TRUE(ParsePatchIndex("\n\np=" + kA + "," + kB + ",7,8\n", error)) << error;
  ASSERT_TRUE(ParsePatchIndex("", error));
  EXPECT_TRUE(ParsePatchIndex("", error)->empty());
}

TEST(PatchIndexTest, MalformedLinesAreRefusedWithTheirLine) {
  const std::string pair = kA + "," + kB;
  const std::string good = "p=" + pair + ",10,20\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"no =", good + "p" + pair + ",10,20\r\n", "line 2 "},
      {"empty path", "=" + pair + ",10,20", "line 1 "},
      {"parent path", "../x=" + pair + ",10,20", "patch path"},
      {"absolute path", "/x=" + pair + ",10,20", "patch path"},
      {"backslash", "a\\b=" + pair + ",10,20", "patch path"},
      {"query", "a?b=" + pair + ",10,20", "patch path"},
      {"empty part", "a//b=" + pair + ",10,20", "patch path"},
      {"lower-case MD5", "p=" + std::string(32, 'a') + "," + kB + ",10,20", "from-MD5"},
      {"short MD5", "p=" + kA.substr(1) + "," + kB + ",10,20", "from-MD5"},
      {"no size", "p=" + pair, "from-MD5"},
      {"no copy size", "p=" + pair + ",10", "size"},
      {"empty copy size", "p=" + pair + ",10,", "copy size"},
      {"copy size with sign", "p=" + pair + ",10,+5", "copy size"},
      {"copy size too large", "p=" + pair + ",10,9007199254740993", "copy size"},
      {"a fifth field", "p=" + pair + ",10,20,30", "copy size"},
      {"empty size", "p=" + pair + ",", "size"},
      {"size 0", "p=" + pair + ",0,20", "size"},
      {"leading zero", "p=" + pair + ",010,20", "size"},
      {"negative size", "p=" + pair + ",-1,20", "size"},
      {"size with blank", "p=" + pair + ",10 ,20", "size"},
      {"size above the cap", "p=" + pair + "," + std::to_string(kMaxPatchContent + 1) + ",20",
       "size"},
      {"huge size", "p=" + pair + ",99999999999999999999999,20", "size"},
      {"same content", "p=" + kA + "," + kA + ",10,20", "itself"},
      {"pair twice", good + "q=" + pair + ",11,20\r\n", "second time"},
      {"too large", std::string(kMaxPatchIndexSize + 1, '\n'), "larger"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePatchIndex(c.text, error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_TRUE(ParsePatchIndex(
      good + "p=" + kC + "," + kB + "," + std::to_string(kMaxPatchContent) + ",0", error))
      << error;
}

TEST(PatchIndexTest, NamesFollowTheUpdateLists) { EXPECT_EQ(PatchIndexName(7), "update7.patches"); }

}  // namespace
}  // namespace update

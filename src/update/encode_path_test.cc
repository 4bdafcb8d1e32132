#include "update/encode_path.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace update {
namespace {

TEST(EncodePathTest, EachPartIsBase64OfItsUtf16) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"data\\a.txt", "ZABhAHQAYQA=\\YQAuAHQAeAB0AA=="},
      {"a=b.txt", "YQA9AGIALgB0AHgAdAA="},
      {"данные", "NAQwBD0EPQRLBDUE"},
      {"\xC3\xBF", "~wA="},  // U+00FF is FF 00, "/wA=" in Base64: the slash becomes "~"
  };
  for (const Case& c : cases) EXPECT_EQ(EncodePath(c.path), c.name) << c.path;
}

TEST(EncodePathTest, OtherSeparatorStillJoinsWithBackslash) {
  EXPECT_EQ(EncodePath("data/a.txt", '/'), "ZABhAHQAYQA=\\YQAuAHQAeAB0AA==");
  // With "/" as separator a backslash is an ordinary character of the part.
  EXPECT_EQ(EncodePath("a\\b", '/'), "YQBcAGIA");
}

TEST(EncodePathTest, EmptyPartCannotBeNamed) {
  for (const char* path : {"", "\\a", "a\\", "a\\\\b", "\\"}) {
    EXPECT_THROW(EncodePath(path), platform::Error) << path;
  }
}

}  // namespace
}  // namespace update

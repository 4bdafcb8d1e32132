/*
 * Checks the Base64 pair in both directions on known vectors, on all byte values and on malformed
 * text.
 */
#include "update/base64.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(Base64Test, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), std::optional<std::string>(c.plain)) << c.encoded;
  }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  // 256 bytes are 85 groups of three and one byte more, so the padded ending is covered too.
  EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
}

TEST(Base64Test, DecoderRejectsWhatIsNotBase64) {
  EXPECT_EQ(Base64Decode("Zm9vYg"), std::optional<std::string>("foob"));  // padding left out
  // "Z" and "Zm9vY" leave a lone digit, "Zg=" has too little padding and "Zm9v====" too much;
  // "Zm-v" and "Zm_v" use the URL-safe alphabet, which is not accepted.
  for (const char* bad : {"Z", "Zm9vY", "Zm=v", "Zm9v\r\n", " Zm9v", "Zm9v====", "Zg=", "Zm-v",
                          "Zm_v", "=", "Zm\xC3\xA9v"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace update

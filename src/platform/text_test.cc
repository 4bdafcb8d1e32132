#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Cp936Case {
  const char* name;
  std::string utf8;
  std::string cp936;
};

// Characters with their Windows code page 936 bytes, both ways.
TEST(Cp936Test, RoundTripsMappedCharacters) {
  const Cp936Case cases[] = {
      {"ascii", "data\\a.txt", "data\\a.txt"},
      {"hanzi", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // 中文
      {"euro", "\xE2\x82\xAC", "\x80"},  // single-byte 0x80 in Windows' table
      {"mixed", "gfx\\\xE5\x9B\xBE.dds", "gfx\\\xCD\xBC.dds"},  // 图
      {"fullwidth", "\xEF\xBC\xA1", "\xA3\xC1"},                // Ａ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936);
    EXPECT_EQ(Cp936ToUtf8(c.cp936), c.utf8);
  }
}

// What Windows writes for characters the code page lacks: the default character "?", one per
// UTF-16 code unit, also for the invisible characters that ICU's table silently drops.
TEST(Cp936Test, UnmappableCharactersBecomeDefaultCharacter) {
  const Cp936Case cases[] = {
      {"soft hyphen",
       "a\xC2\xAD"
       "b",
       "a?b"},
      {"zero width space",
       "a\xE2\x80\x8B"
       "b",
       "a?b"},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "x",
       "?x"},
      {"outside the BMP", "\xF0\x9F\x98\x80", "??"},  // one emoji, two code units
      {"cyrillic", "\xD0\xAF", "\xA7\xC1"},           // Я exists in the table
      {"arabic", "\xD8\xB9", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936);
  }
}

TEST(Cp936Test, InvalidBytesDecodeAsWindowsDoes) {
  const Cp936Case cases[] = {
      {"lead byte with an invalid trail swallows the pair", "?b",
       "\x81\x20"
       "b"},
      {"lead byte at the end", "a?", "a\x81"},
      {"valid pair then invalid", "\xE4\xB8\xAD?", "\xD6\xD0\xD6\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp936ToUtf8(c.cp936), c.utf8);
  }
}

TEST(TextTest, LowerCaseIsFullUnicode) {
  EXPECT_EQ(LowerCase("Data\\A.TXT"), "data\\a.txt");
  EXPECT_EQ(LowerCase("\xD0\x9F\xD0\xA0\xD0\x98"), "\xD0\xBF\xD1\x80\xD0\xB8");  // ПРИ -> при
  EXPECT_EQ(LowerCase("\xC3\x84"), "\xC3\xA4");                                  // Ä -> ä
  EXPECT_TRUE(EqualsIgnoreCase("Element\\DATA", "element\\data"));
  EXPECT_FALSE(EqualsIgnoreCase("a", "b"));
}

// Plain ASCII text is lowered without the Unicode tables: each of its 128 characters must come
// out as it does within text that goes through them.
TEST(TextTest, LowerCaseOfAsciiAgreesWithUnicode) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  const std::string mixed = LowerCase(ascii + "\xC3\x84");  // Ä: the Unicode way
  EXPECT_EQ(LowerCase(ascii) + "\xC3\xA4", mixed);
  EXPECT_EQ(LowerCase("LOOSE17141.DAT"), "loose17141.dat");
  EXPECT_EQ(LowerCase(""), "");
}

TEST(TextTest, Utf16RoundTrip) {
  std::string text = "\xD0\x9F\xF0\x9F\x98\x80z";
  std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units.size(), 4u);  // П, surrogate pair, z
  EXPECT_EQ(Utf16ToUtf8(units), text);
}

}  // namespace
}  // namespace platform

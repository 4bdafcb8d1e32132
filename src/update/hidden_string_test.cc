#include "update/hidden_string.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace update {
namespace {

TEST(HexToCharsTest, PairsBecomeCharacterCodes) {
  EXPECT_EQ(HexToChars("414243"), "ABC");
  EXPECT_EQ(HexToChars("6a4B"), "jK");   // either case of digits
  EXPECT_EQ(HexToChars("41424"), "AB");  // a final single digit is ignored
  EXPECT_EQ(HexToChars(""), "");
  EXPECT_EQ(HexToChars("00FF"), std::string("\0\xFF", 2));
}

TEST(HexToCharsTest, InvalidPairIsAnError) {
  for (const char* text : {"4G", "41 2", "-1", "0x41"}) {
    EXPECT_THROW(HexToChars(text), platform::Error) << text;
  }
}

TEST(HexXorToBytesTest, XorsWithRepeatingKeyAndMapsBadPairsToSpace) {
  EXPECT_EQ(HexXorToBytes("414243", ""), "ABC");
  // 0x41 ^ 'a' (0x61) = 0x20; 0x42 ^ 'b' = 0x20; the key repeats: 0x43 ^ 'a' = 0x22.
  EXPECT_EQ(HexXorToBytes("414243", "ab"), "  \"");
  // An invalid pair is 32 before the XOR: 32 ^ 'a' = 'A'.
  EXPECT_EQ(HexXorToBytes("ZZ", "a"), "A");
  EXPECT_EQ(HexXorToBytes("zz41", ""), " A");
  EXPECT_EQ(HexXorToBytes("414", ""), "A");
}

TEST(DecodeHiddenStringTest, UndoesBothLayersWithTheFixedKey) {
  // 'A' ^ 'q' (the key's first character) = 0x30: inner text "30", outer "3330".
  EXPECT_EQ(DecodeHiddenString("3330"), "A");
  // Inner pair "ZZ" (outer "5A5A") is 32 ^ 'q' = 'Q'.
  EXPECT_EQ(DecodeHiddenString("5A5A"), "Q");
  EXPECT_THROW(DecodeHiddenString("33G0"), platform::Error);
}

TEST(DecodeHiddenStringTest, EncoderRoundTripsUtf8AndLongTexts) {
  for (std::string plain :
       {std::string(""), std::string("surfaces\\"), std::string("elementclient.exe"),
        std::string("Клиент игры"), std::string(100, 'x')}) {
    std::string scrambled = EncodeHiddenString(plain);
    EXPECT_EQ(scrambled.size(), plain.size() * 4);
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecodeHiddenString(scrambled), plain);
  }
}

}  // namespace
}  // namespace update

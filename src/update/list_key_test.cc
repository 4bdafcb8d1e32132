#include "update/list_key.h"

#include <gtest/gtest.h>

namespace update {
namespace {

pck::ProtectKeyRec Rec(uint8_t level, uint32_t key1, uint32_t key2, uint32_t offset_key,
                       uint16_t tail_size, uint8_t spare) {
  pck::ProtectKeyRec r;
  r.Level = level;
  r.Key1 = key1;
  r.Key2 = key2;
  r.OffsetKey = offset_key;
  r.TailSize = tail_size;
  r.spare = spare;
  return r;
}

TEST(DeriveListKeyTest, IsTheUpperCaseMd5OfTheDecimalSum) {
  struct Case {
    pck::ProtectKeyRec rec;
    const char* key;  // MD5 of the decimal text of the field sum
  } cases[] = {
      {Rec(1, 2, 3, 4, 5, 6), "3C59DC048E8850243BE8079A5C74D079"},  // "21"
      {Rec(0, 0, 0, 0, 0, 0), "CFCD208495D565EF66E7DFF9F98764DA"},  // "0"
      // The sum is taken in 64 bits once Level + Key1 fits 32: "12884967675".
      {Rec(0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF),
       "BC051FF1DB5D977E289E99976DCAF4E6"},
      // The spare byte counts although the archive engine ignores it: "4298336206".
      {Rec(3, 0x11223344, 0x55667788, 0x99AABBCC, 300, 7), "B08BFE3D0177398FF8402B0DA585B606"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveListKey(c.rec), c.key) << c.rec.ToHex();
  }
}

TEST(DeriveListKeyTest, LevelPlusKey1PastThirtyTwoBitsOverflows) {
  EXPECT_NO_THROW(DeriveListKey(Rec(6, 0xFFFFFFF9, 0, 0, 0, 0)));  // exactly 0xFFFFFFFF
  EXPECT_THROW(DeriveListKey(Rec(6, 0xFFFFFFFA, 0, 0, 0, 0)), ListKeyOverflow);
  EXPECT_THROW(DeriveListKey(Rec(1, 0xFFFFFFFF, 0, 0, 0, 0)), ListKeyOverflow);
  // Other fields never overflow: they are summed in 64 bits.
  EXPECT_NO_THROW(DeriveListKey(Rec(0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF)));
}

TEST(XorWithKeyTest, KeyRepeatsFromItsFirstByte) {
  std::string data(70, '\0');
  const std::string key = DeriveListKey(Rec(1, 2, 3, 4, 5, 6));
  XorWithKey(data, key);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], key[i % 32]) << i;
  XorWithKey(data, key);
  EXPECT_EQ(data, std::string(70, '\0'));
}

TEST(XorWithKeyTest, EmptyDataOrKeyIsLeftAlone) {
  std::string empty;
  XorWithKey(empty, "key");
  EXPECT_TRUE(empty.empty());
  std::string data = "abc";
  XorWithKey(data, "");
  EXPECT_EQ(data, "abc");
}

}  // namespace
}  // namespace update

#include "update/protect_key.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// Level 3, Key1 0x11223344, Key2 0x55667788, OffsetKey 0x99AABBCC, TailSize 300, spare 7.
constexpr const char* kRecordHex = "034433221188776655CCBBAA992C0107";
// That record XOR-ed with "pw1" and Base64-encoded; then the same with 4 more bytes, and cut to 15.
constexpr const char* kValue16 = "PK_czMCUma5BxFkvMyb6Vswdw==";
constexpr const char* kValue20 = "PK_czMCUma5BxFkvMyb6VswdwECAwQ=";
constexpr const char* kValue15 = "PK_czMCUma5BxFkvMyb6Vsw";

pck::ProtectKeyRec Expected() { return *pck::ProtectKeyRec::FromHex(kRecordHex); }

TEST(DecodeProtectKeyTest, ValueForms) {
  struct Case {
    std::string value;
    bool ok;
  } cases[] = {
      {kValue16, true},
      {kValue20, true},                        // bytes after the sixteenth are ignored
      {"PK_czMCUma5BxFkvMyb6Vswdw", true},     // padding may be left out
      {kValue15, false},                       // only 15 bytes
      {"pk_czMCUma5BxFkvMyb6Vswdw==", false},  // prefix compared with case
      {"XK_czMCUma5BxFkvMyb6Vswdw==", false},
      {"PK_czMCUm", false},  // nine characters, even with the prefix
      {"", false},
      {"PK_czMCUma5Bx!kvMyb6Vswdw==", false},  // not the Base64 alphabet
      {"PK_czMCUma5BxFkv Myb6Vswdw==", false},
      {"PK_czMCUma5BxFkvMyb6Vswdw=", false},  // padding that does not end a quantum
      {"PK_=czMCUma5BxFkvMyb6Vswdw=", false},
  };
  for (const Case& c : cases) {
    pck::ProtectKeyRec rec;
    EXPECT_EQ(DecodeProtectKey(c.value, "pw1", rec), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(rec, Expected()) << c.value;
    }
  }
}

TEST(DecodeProtectKeyTest, WrongPasswordGivesAnotherRecord) {
  pck::ProtectKeyRec rec;
  DecodeProtectKey(kValue16, "pw2", rec);
  EXPECT_NE(rec, Expected());
}

TEST(DecodeProtectKeyTest, LevelAboveSixFailsButOverwritesTheRecord) {
  for (uint8_t level : {0, 6, 7, 255}) {
    pck::ProtectKeyRec published = Expected();
    published.Level = level;
    pck::ProtectKeyRec rec;
    EXPECT_EQ(DecodeProtectKey(EncodeProtectKey(published, "pw1"), "pw1", rec), level <= 6)
        << int(level);
    EXPECT_EQ(rec, published);
  }
}

// From level 4 on the tail is at least the 280 bytes the writer puts down; a record that says
// less would make every archive written with it unreadable.
TEST(DecodeProtectKeyTest, RefusesATailShorterThanTheWriterPutsDown) {
  for (uint8_t level : {3, 4, 5, 6}) {
    for (uint16_t tail_size : {0, 279, 280}) {
      pck::ProtectKeyRec published = Expected();
      published.Level = level;
      published.TailSize = tail_size;
      pck::ProtectKeyRec rec;
      EXPECT_EQ(DecodeProtectKey(EncodeProtectKey(published, "pw1"), "pw1", rec),
                level < 4 || tail_size >= 280)
          << int(level) << "/" << tail_size;
    }
  }
}

TEST(EncodeProtectKeyTest, MatchesTheServiceFormAndRoundTrips) {
  EXPECT_EQ(EncodeProtectKey(Expected(), "pw1"), kValue16);
  for (std::string_view password : {std::string_view(""), kDefaultProtectPassword,
                                    std::string_view("a much longer password than 16 bytes")}) {
    pck::ProtectKeyRec rec;
    ASSERT_TRUE(DecodeProtectKey(EncodeProtectKey(Expected(), password), password, rec));
    EXPECT_EQ(rec, Expected());
  }
}

}  // namespace
}  // namespace update

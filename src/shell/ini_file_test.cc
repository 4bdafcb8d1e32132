/*
 * Checks IniFile through tables of small documents: reading integers and strings, then parsing,
 * setting one key and comparing the serialized bytes. Each table row runs under SCOPED_TRACE, so a
 * failure names its case. Several rows fix details that callers could depend on, such as which
 * duplicate wins and which line end is written.
 */
#include "shell/ini_file.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  // Rows that must fall back expect 1, the default the loop passes to ReadInteger; rows that must
  // find a value expect another number, so the two cannot be confused.
  int32_t expected;
};

TEST(IniFileTest, ReadsIntegersAsPrivateProfileFilesDo) {
  // Rows with embedded zero bytes give std::string an explicit length, because a plain literal
  // would stop at the first zero. In the UTF-16LE row, 42 is the two mark bytes plus 20 units of
  // two bytes. Its literal is split before "5" because "\05" would be read as a single octal
  // escape.
  const ReadCase cases[] = {
      {"plain", "[Options]\r\nVersion=57\r\n", "Options", "Version", 57},
      {"section and key without regard to case", "[options]\nVERSION=8\n", "Options", "Version", 8},
      {"blanks around", "  [ Options ]  \n  Version =  9  \n", "Options", "Version", 9},
      {"negative", "[Options]\nPL=-3\n", "Options", "PL", -3},
      {"missing key", "[Options]\nPL=3\n", "Options", "Version", 1},
      {"missing section", "[Other]\nVersion=3\n", "Options", "Version", 1},
      {"not a whole number", "[Options]\nVersion=12abc\n", "Options", "Version", 1},
      {"empty value", "[Options]\nVersion=\n", "Options", "Version", 1},
      {"too large for 32 bits", "[Options]\nVersion=4294967296\n", "Options", "Version", 1},
      {"first duplicate key wins", "[Options]\nVersion=2\nVersion=3\n", "Options", "Version", 2},
      {"first duplicate section wins", "[Options]\nVersion=4\n[Options]\nVersion=5\n", "Options",
       "Version", 4},
      {"key of another section", "[A]\nVersion=4\n[Options]\n", "Options", "Version", 1},
      {"quoted value", "[Options]\nVersion=\"6\"\n", "Options", "Version", 6},
      {"no final line end", "[Options]\nVersion=7", "Options", "Version", 7},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Options]\r\nVersion=11\r\n", "Options", "Version",
       11},
      {"UTF-16LE",
       std::string("\xFF\xFE[\0O\0p\0t\0i\0o\0n\0s\0]\0\r\0\n\0V\0e\0r\0s\0i\0o\0n\0=\0"
                   "5\0",
                   42),
       "Options", "Version", 5},
      {"garbage", std::string("\x00\xFF[[[==\n\x01", 9), "Options", "Version", 1},
      {"empty file", "", "Options", "Version", 1},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniFile::Parse(c.text).ReadInteger(c.section, c.key, 1), c.expected);
  }
}

TEST(IniFileTest, ReadsStrings) {
  IniFile ini = IniFile::Parse(
      "[UpdateServers]\nUpdateServerHost_1=http://a.example/upd/\nUpdateServerName_1=Основной\n");
  // The section is asked for in lower case to show that string reads ignore case as well.
  EXPECT_EQ(ini.ReadString("updateservers", "UpdateServerHost_1", "localhost"),
            "http://a.example/upd/");
  EXPECT_EQ(ini.ReadString("UpdateServers", "UpdateServerName_1", "localhost"), "Основной");
  EXPECT_EQ(ini.ReadString("UpdateServers", "UpdateServerHost_2", "localhost"), "localhost");
}

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  // The exact bytes expected from Serialize, including line ends and any byte-order mark.
  std::string after;
};

TEST(IniFileTest, WritingOneKeyKeepsEverythingElse) {
  // In the new section row the input mixes LF and CRLF. The one CRLF decides the line end for the
  // document, so "[A]" comes back with CRLF too. The row without a final line end gains one
  // because the new key becomes the last line.
  const WriteCase cases[] = {
      {"replace in place", "; comment\r\n[Options]\r\nVersion=1\r\nPL=0\r\n", "Options", "version",
       "5", "; comment\r\n[Options]\r\nversion=5\r\nPL=0\r\n"},
      {"new key after the section's last key", "[Options]\nA=1\n\n[UpdateServers]\nServerCount=1\n",
       "Options", "B", "2", "[Options]\nA=1\nB=2\n\n[UpdateServers]\nServerCount=1\n"},
      {"new section at the end", "[A]\nx=1\r\n", "Options", "Version", "3",
       "[A]\r\nx=1\r\n\r\n[Options]\r\nVersion=3\r\n"},
      {"empty file", "", "Options", "Version", "3", "[Options]\r\nVersion=3\r\n"},
      {"first duplicate changes", "[O]\nk=1\nk=2\n", "O", "k", "9", "[O]\nk=9\nk=2\n"},
      {"no final line end", "[O]\nk=1", "O", "j", "2", "[O]\nk=1\nj=2\n"},
      {"UTF-8 with mark stays so", "\xEF\xBB\xBF[O]\nk=1\n", "O", "k", "Привет",
       "\xEF\xBB\xBF[O]\nk=Привет\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini = IniFile::Parse(c.before);
    ini.Set(c.section, c.key, c.value);
    EXPECT_EQ(ini.Serialize(), c.after);
  }
}

TEST(IniFileTest, Utf16FileIsWrittenBackInUtf16) {
  // The length 22 is the two mark bytes plus ten units: "[O]", CR LF, "k=1", CR LF.
  std::string before(
      "\xFF\xFE[\0O\0]\0\r\0\n\0k\0=\0"
      "1\0\r\0\n\0",
      22);
  IniFile ini = IniFile::Parse(before);
  ini.Set("O", "k", "2");
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::kUtf16Le);
  // Only the digit differs from the input, so the mark, the byte order and the CRLF ends all
  // survive the edit.
  EXPECT_EQ(ini.Serialize(), std::string("\xFF\xFE[\0O\0]\0\r\0\n\0k\0=\0"
                                         "2\0\r\0\n\0",
                                         22));
}

TEST(IniFileTest, ParseInteger) {
  EXPECT_EQ(ParseInteger(" 42 "), 42);
  EXPECT_EQ(ParseInteger("+7"), 7);
  // The smallest 32-bit value must parse, while 2147483648, one above the largest, must be refused
  // rather than wrapped.
  EXPECT_EQ(ParseInteger("-2147483648"), INT32_MIN);
  EXPECT_FALSE(ParseInteger("2147483648"));
  EXPECT_FALSE(ParseInteger("1.5"));
  EXPECT_FALSE(ParseInteger("0x10"));
  EXPECT_FALSE(ParseInteger(""));
}

}  // namespace
}  // namespace shell

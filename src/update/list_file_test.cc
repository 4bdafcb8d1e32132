#include "update/list_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "net/transfer_limits_test_helper.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "testing/temp_dir.h"
#include "update/list_key.h"
#include "update/update_state.h"

namespace update {
namespace {

// Only Level and Key1 are parameters: a Key1 one higher serves as a wrong key, and a large one
// makes the sum overflow.
pck::ProtectKeyRec Key(uint8_t level, uint32_t key1) {
  pck::ProtectKeyRec r;
  r.Level = level;
  r.Key1 = key1;
  r.Key2 = 0x55667788;
  r.TailSize = 300;
  return r;
}

// Spells out the byte order here instead of borrowing the writer's code: "=" becomes 3D 00.
std::string Utf16Le(std::string_view utf8) {
  std::string out;
  for (char16_t u : platform::Utf8ToUtf16(utf8)) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  return out;
}

// Level 6, where the writer uses 9; the reader has to accept a stream of either level.
std::string Compress(std::string_view raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            uLong(raw.size()), 6);
  out.resize(size);
  return out;
}

// A list file made by hand from raw text, independent of EncodeListFile.
std::string ListBytes(std::string_view text, const pck::ProtectKeyRec& key) {
  std::string data = Compress(Utf16Le(text));
  XorWithKey(data, DeriveListKey(key));
  return data;
}

class ListFileTest : public ::testing::Test {
 protected:
  std::string Write(std::string_view bytes) {
    dir_.WriteFile("update2.list", bytes);
    return dir_.Child("update2.list");
  }
  testing_util::TempDir dir_;
  pck::ProtectKeyRec key_ = Key(3, 0x11223344);
};

TEST_F(ListFileTest, LineBreaksOfEveryKind) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"a=1\r\nb=2", {"a=1", "b=2"}},  // last line without CR LF
      {"a=1\rb=2\nc=3", {"a=1", "b=2", "c=3"}},
      {"a=1\n\r\nb=2", {"a=1", "", "b=2"}},
      {"", {}},
      {"\r\n", {""}},
      {"data\\модель.ski=ABC", {"data\\модель.ski=ABC"}},
  };
  for (const Case& c : cases) {
    // The old element shows that a successful read replaces the list and does not append to it.
    std::vector<std::string> list = {"old"};
    // The empty text also gives true: it still compresses to a stream of some bytes, so the file
    // is not zero-length.
    ASSERT_TRUE(ReadListFile(Write(ListBytes(c.text, key_)), list, key_)) << c.text;
    EXPECT_EQ(list, c.lines) << c.text;
  }
}

TEST_F(ListFileTest, WrittenListReadsBackWithItsKey) {
  const std::vector<std::string> lines = {
      "a*b.txt=0123456789ABCDEF0123456789ABCDEF",
      "surfaces\\iconset\\x.dds=D41D8CD98F00B204E9800998ECF8427E",
      "Папка\\файл.txt=900150983CD24FB0D6963F7D28E17F72"};
  const std::string path = dir_.Child("md5files.list");
  WriteListFile(path, lines, key_);
  std::vector<std::string> list;
  ASSERT_TRUE(ReadListFile(path, list, key_));
  EXPECT_EQ(list, lines);
  // Without a key record the bytes are not enciphered.
  WriteListFile(path, lines, std::nullopt);
  // Both sides have to leave the key out: reading these bytes with `key_` would XOR plain zlib
  // data into noise.
  ASSERT_TRUE(ReadListFile(path, list, std::nullopt));
  EXPECT_EQ(list, lines);
}

TEST_F(ListFileTest, BadDataGivesFalseAndKeepsTheList) {
  const std::string good = ListBytes("a=1\r\nb=2\r\n", key_);
  // The extra byte is added before the XOR, so it deciphers back to "x" right after a complete
  // stream.
  std::string trailing = Compress(Utf16Le("a=1\r\n")) + "x";
  XorWithKey(trailing, DeriveListKey(key_));
  // The length is given because the literal holds a NUL. Three bytes make one whole code unit and
  // half of another.
  std::string odd = Compress(std::string_view("a\0=", 3));
  XorWithKey(odd, DeriveListKey(key_));
  struct Case {
    const char* what;
    std::string bytes;
    pck::ProtectKeyRec key;
  } cases[] = {
      {"other key", good, Key(3, 0x11223345)},
      {"truncated", good.substr(0, good.size() - 5), key_},
      {"cut after header", good.substr(0, 2), key_},
      {"flipped byte",
       [&] {
         std::string b = good;
         // Flips a single bit in the middle of the file, leaving its length unchanged.
         b[b.size() / 2] ^= 0x40;
         return b;
       }(),
       key_},
      {"not zlib at all", std::string(100, '\x55'), key_},
      {"bytes after the stream", trailing, key_},
      {"odd number of text bytes", odd, key_},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = {"kept"};
    EXPECT_FALSE(ReadListFile(Write(c.bytes), list, c.key)) << c.what;
    // The list must survive whichever layer refuses the data, from the inflate step to the check
    // for whole code units.
    EXPECT_EQ(list, std::vector<std::string>{"kept"}) << c.what;
  }
}

TEST_F(ListFileTest, EmptyFileGivesFalseAndAnEmptyList) {
  std::vector<std::string> list = {"old"};
  // The one false result that also changes the list: a zero-length file returns before any key or
  // zlib work on its data.
  EXPECT_FALSE(ReadListFile(Write(""), list, key_));
  EXPECT_TRUE(list.empty());
}

TEST_F(ListFileTest, MissingFileAndKeyOverflowReachTheCaller) {
  std::vector<std::string> list;
  EXPECT_THROW(ReadListFile(dir_.Child("none.list"), list, key_), platform::Error);
  const std::string path = Write(ListBytes("a=1", key_));
  // The file itself is good, so the exception can come only from the key: 6 + 0xFFFFFFFA is
  // 0x100000000, one past the 32-bit range.
  EXPECT_THROW(ReadListFile(path, list, Key(6, 0xFFFFFFFA)), ListKeyOverflow);
}

TEST_F(ListFileTest, EnormousListsAreRefused) {
  std::vector<std::string> list = {"kept"};
  // A file past the size bound is refused before it is read (the file is sparse).
  const std::string big = dir_.Child("big.list");
  // One byte over the bound. The stream is a temporary, gone at the end of this statement and so
  // before ReadListFile opens the file.
  platform::FileStream::Open(big, platform::OpenMode::kCreate)->SetSize(kMaxListFileSize + 1);
  EXPECT_FALSE(ReadListFile(big, list, key_));
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  // A stream that expands past the text bound (a small bound stands for the real one).
  const std::string text(500, 'a');  // 1000 bytes of UTF-16LE
  const std::string packed = Compress(Utf16Le(text));
  // Called directly, so `packed` needs no XOR. Exactly 1000 bytes pass a bound of 1000, and the
  // same data fail at 999.
  EXPECT_TRUE(ParseListData(packed, list, 1000));
  EXPECT_EQ(list, std::vector<std::string>{text});
  list = {"kept"};
  EXPECT_FALSE(ParseListData(packed, list, 999));
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

// What the lines cost held is bounded (a small bound stands for the real one): a list at the
// bound is read, one a byte past it is refused as a damaged one and leaves the list as it was.
TEST_F(ListFileTest, ListsPastTheHeldBoundAreRefused) {
  std::vector<std::string> lines = {"short=1", ""};
  for (int i = 0; i < 300; ++i) {
    lines.push_back("models\\npc\\item_" + std::to_string(i) +
                    ".ski=0123456789ABCDEF0123456789ABCDEF");
  }
  uint64_t cost = 0;
  for (const std::string& line : lines) cost += HeldListLineBytes(line.size());
  EXPECT_EQ(HeldListLineBytes(0), sizeof(std::string));
  EXPECT_GT(HeldListLineBytes(16), HeldListLineBytes(15));
  const std::string data = EncodeListFile(lines, std::nullopt);
  const std::string path = Write(EncodeListFile(lines, key_));
  for (uint64_t bound : {cost, cost - 1}) {
    SCOPED_TRACE(bound);
    net::TransferLimits limits;
    limits.list_held = bound;
    net::SetTransferLimitsForTesting(limits);
    std::vector<std::string> read = {"kept"}, parsed = {"kept"};
    const bool within = bound >= cost;
    EXPECT_EQ(ReadListFile(path, read, key_), within);
    EXPECT_EQ(ParseListData(data, parsed), within);
    EXPECT_EQ(read, within ? lines : std::vector<std::string>{"kept"});
    EXPECT_EQ(parsed, within ? lines : std::vector<std::string>{"kept"});
  }
  ResetUpdateState();
}

TEST_F(ListFileTest, MoreLinesThanTheBoundAreRefused) {
  std::vector<std::string> list;
  EXPECT_TRUE(ParseListData(Compress(Utf16Le(std::string(kMaxListLines, '\n'))), list));
  EXPECT_EQ(list.size(), kMaxListLines);
  list = {"kept"};
  EXPECT_FALSE(ParseListData(Compress(Utf16Le(std::string(kMaxListLines + 1, '\n'))), list));
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

// A file is read and deciphered a piece (64 KiB) at a time, and its text cut into lines a piece
// (32768 units) at a time: the key goes on across file pieces, and a CR LF, or a line, split
// between text pieces is one break, one line.
TEST_F(ListFileTest, LinesAcrossReadAndTextPiecesAreWhole) {
  std::vector<std::string> lines;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "data\\";
    for (int k = 0; k < 60; ++k) {
      seed = seed * 1103515245 + 12345;
      name += char('a' + (seed >> 16) % 26);
    }
    lines.push_back(name + "=" + std::to_string(i));
  }
  const std::string path = Write(EncodeListFile(lines, key_));
  ASSERT_GT(platform::FileStream::Open(path, platform::OpenMode::kReadShared)->Size(), 2 << 16);
  std::vector<std::string> list;
  ASSERT_TRUE(ReadListFile(path, list, key_));
  EXPECT_TRUE(list == lines);
  // The CR is the last unit of the first piece, the LF the first of the next; then a line that
  // runs over into the third piece.
  const std::string text =
      std::string(32766, 'a') + "\r\n" + std::string(40000, 'b') + "\r" + std::string(30000, 'c');
  ASSERT_TRUE(ParseListData(Compress(Utf16Le(text)), list));
  EXPECT_TRUE(list == (std::vector<std::string>{std::string(32766, 'a'), std::string(40000, 'b'),
                                                std::string(30000, 'c')}));
}

// The text is decoded piece by piece as it expands: a character whose UTF-16 pair is split
// between two pieces (64 KiB of expanded bytes each) is decoded whole, and a lone surrogate still
// becomes what it did when the text was decoded at once.
TEST_F(ListFileTest, CharactersAcrossExpansionPiecesAreDecodedWhole) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair in UTF-16
  for (size_t before : {size_t{32767}, size_t{32766}, size_t{32768}}) {
    SCOPED_TRACE(before);
    // `before` units ahead of the pair: at 32767 its high half ends the first piece.
    std::vector<std::string> lines = {std::string(before, 'a') + smile + "=1",
                                      "\xD0\xB8\xD0\xBC\xD1\x8F" + smile + "=2"};
    for (int i = 0; i < 20000; ++i) lines.push_back("f" + std::to_string(i) + smile + "=3");
    std::vector<std::string> list;
    ASSERT_TRUE(ParseListData(EncodeListFile(lines, std::nullopt), list));
    EXPECT_TRUE(list == lines);
  }
}

TEST_F(ListFileTest, ByteOrderMarkIsNoPartOfTheFirstName) {
  std::vector<std::string> list;
  // These three bytes are U+FEFF in UTF-8. The literal is split because "\xBF" followed directly
  // by "a" would be read as one longer hexadecimal escape.
  ASSERT_TRUE(ReadListFile(Write(ListBytes("\xEF\xBB\xBF"
                                           "a=1",
                                           key_)),
                           list, key_));
  EXPECT_EQ(list, std::vector<std::string>{"a=1"});
}

TEST(ListNameTest, EscapingAndSplitting) {
  EXPECT_EQ(EscapeListName("a=b=c.txt"), "a*b*c.txt");
  EXPECT_EQ(UnescapeListName("a*b*c.txt"), "a=b=c.txt");
  std::string name, value;
  // The first "=" ends the name; the escaped name stands for the path with "=".
  SplitListLine("a*b.txt=ABC=D", name, value);
  EXPECT_EQ(UnescapeListName(name), "a=b.txt");
  EXPECT_EQ(value, "ABC=D");
  SplitListLine("no separator", name, value);
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "");
  SplitListLine("gone=", name, value);
  EXPECT_EQ(name, "gone");
  EXPECT_EQ(value, "");
}

TEST(ListNameTest, SafeNames) {
  // The last name has dots inside and at the start of its parts, which is allowed as no part is
  // just "." or "..".
  for (const char* ok : {"a.txt", "data\\a.txt", "surfaces\\iconset\\x.dds", "a..b\\.hidden"}) {
    EXPECT_TRUE(IsSafeListName(ok)) << ok;
  }
  for (const char* bad : {"", "\\a", "a\\", "a\\\\b", "..\\launcher.exe", "a\\..\\..\\b", "a/../b",
                          "c:\\windows", ".", "a\\.\\b", "a\tb", "a\x7F"}) {
    EXPECT_FALSE(IsSafeListName(bad)) << bad;
  }
  // Needs the explicit length: as a plain C string it would end at the NUL and pass as "a".
  EXPECT_FALSE(IsSafeListName(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace update

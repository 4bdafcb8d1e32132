#include "platform/fs_path.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Names from outside the ANSI code page reach the file system and come back unchanged.
TEST(FsPathTest, UnicodeNamesRoundTrip) {
  for (const std::string name : {"сервер", "服务器\\图标.txt", "Игрок 玩家/ёж.pck", "plain.ini"}) {
    const std::filesystem::path path = FsPath(name);
    EXPECT_EQ(path.string(), name);
    const std::u8string u8 = path.u8string();
    EXPECT_EQ(std::string(u8.begin(), u8.end()), name);
  }
  // One UTF-16 unit per letter of the BMP: the bytes were decoded, not copied one by one.
  EXPECT_EQ(FsPath("ёж").filename().u16string(), u"ёж");
}

}  // namespace
}  // namespace platform

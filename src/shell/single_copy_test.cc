#include "shell/single_copy.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace shell {
namespace {

// One client folder gives one name however it is spelled; another folder gives another.
TEST(SingleCopyTest, OneNamePerClientFolder) {
  testing_util::TempDir dir;
  std::filesystem::create_directories(dir.Child("a/element"));
  std::filesystem::create_directories(dir.Child("b"));
#ifndef _WIN32  // Wine has no folder links
  std::filesystem::create_directory_symlink(dir.Child("a"), dir.Child("link"));
#endif
  const std::string a = SingleCopyName(dir.path() + "/a");
  EXPECT_EQ(SingleCopyName(dir.path() + "/a/"), a);
  EXPECT_EQ(SingleCopyName(dir.path() + "\\a\\"), a);
  EXPECT_EQ(SingleCopyName(dir.path() + "/a/element/.."), a);
#ifndef _WIN32
  EXPECT_EQ(SingleCopyName(dir.path() + "/link"), a);
#endif
  EXPECT_NE(SingleCopyName(dir.path() + "/b"), a);
  // Letter case does not make another folder (Windows keeps the spelling it is given).
  const std::string cyrillic = dir.Child("Игра");
  std::filesystem::create_directories(std::u8string(cyrillic.begin(), cyrillic.end()));
  const struct {
    const char* spelling;
    const char* other;
  } cases[] = {{"/a", "/A"}, {"/a/", "\\A\\ELEMENT\\.."}, {"/Игра", "/иГРА"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(SingleCopyName(dir.path() + c.other), SingleCopyName(dir.path() + c.spelling));
  }
  // A name the lock's folder can hold: no separators, of a bounded length.
  EXPECT_EQ(a.find_first_of("/\\"), std::string::npos);
  EXPECT_LT(a.size(), 64u);
}

}  // namespace
}  // namespace shell

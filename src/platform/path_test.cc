/*
 * Checks the path helpers on real folders and on fixed strings. The tests that touch the disk
 * write files into a TempDir, name them by program paths built on ProgramDir(), and compare with
 * native paths built on path(). The spelling checks are left out on Windows, where NativePath
 * changes only separators.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include "platform/file_stream.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(PathTest, ResolvesExistingComponentsWithoutRegardToCase) {
  testing_util::TempDir dir;
  dir.WriteFile("element/data/a.txt", "x");
  const std::string root = dir.ProgramDir();

  struct Case {
    std::string given;
    std::string expected;  // relative to the temp folder
  };
  const Case cases[] = {
      {"element\\Data\\A.txt", "element/data/a.txt"},
      {"ELEMENT\\DATA\\A.TXT", "element/data/a.txt"},
      {"element/data/a.txt", "element/data/a.txt"},
      // A new file keeps the case it was given, under the resolved folders.
      {"Element\\Data\\New.TXT", "element/data/New.TXT"},
      // Nothing under a missing folder is looked up.
      {"element\\Missing\\X\\y.txt", "element/Missing/X/y.txt"},
  };
#ifndef _WIN32  // Windows finds files without regard to case itself: no spelling to resolve
  // The whole path is compared, so a component that exists must come back in its spelling on disk
  // and a missing one in the spelling given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(NativePath(root + c.given), dir.path() + "/" + c.expected);
  }
#else
  (void)cases;
#endif
  // These hold on Windows too, since they ask only whether the entry is found, not how it is
  // spelled.
  EXPECT_TRUE(FileExists(root + "ELEMENT\\data\\A.TXT"));
  EXPECT_TRUE(DirectoryExists(root + "Element\\DATA\\"));
  // The folder exists, but FileExists answers for files alone.
  EXPECT_FALSE(FileExists(root + "element\\data"));
}

TEST(PathTest, ExactSpellingWinsOverAnotherCase) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder cannot hold two spellings of one name";
#else
  // With both spellings in one folder, a look-up that ignored case from the start could return
  // either, depending on the order in which the folder is read.
  testing_util::TempDir dir;
  dir.WriteFile("d/File.txt", "upper");
  dir.WriteFile("d/file.txt", "lower");
  EXPECT_EQ(NativePath(dir.ProgramDir() + "d\\file.txt"), dir.path() + "/d/file.txt");
  EXPECT_EQ(NativePath(dir.ProgramDir() + "d\\File.txt"), dir.path() + "/d/File.txt");
  // A file read is opened by the same rule.
  for (const char* name : {"File.txt", "file.txt"}) {
    auto f = FileStream::Open(dir.ProgramDir() + "d\\" + name, OpenMode::kReadShared);
    std::string text(static_cast<size_t>(f->Size()), '\0');
    f->ReadExact(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(text, name[0] == 'F' ? "upper" : "lower") << name;
  }
#endif
}

// Unlike the test above, the folder holds only one spelling, so the open succeeds only if "Data"
// and "A.txt" are matched to "data" and "a.txt".
TEST(PathTest, OpeningByAnotherCaseFindsTheFile) {
  testing_util::TempDir dir;
  dir.WriteFile("element/data/a.txt", "hello");
  auto f = FileStream::Open(dir.ProgramDir() + "element\\Data\\A.txt", OpenMode::kReadShared);
  char buf[5];
  f->ReadExact(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST(PathTest, NamesWindowsCannotHold) {
  // "LPT9.a.b" is refused because the device name ends at the first dot, "aux " already for its
  // last space.
  const char* const refused[] = {
      "",       ".",   "..",  "x.",  "x ",   "CON", "con",  "Nul.txt", "aux ", "com1", "LPT9.a.b",
      "prn .x", "a<b", "a>b", "a:b", "a\"b", "a/b", "a\\b", "a|b",     "a?b",  "a*b",  "a\tb"};
  for (const char* name : refused) EXPECT_NE(WindowsNameProblem(name), "") << name;
  // Near misses: "com" lacks the digit, "CONx.txt" has a longer stem, and ".hidden" has an empty
  // one.
  const char* const allowed[] = {
      "x",     ".hidden",          "x.y",      "com",  "COM0", "COM10", "lpt", "console", "nul_x",
      "a b.c", "\xE4\xB8\xAD.txt", "CONx.txt", "x.y.z"};
  for (const char* name : allowed) EXPECT_EQ(WindowsNameProblem(name), "") << name;
}

TEST(PathTest, NameHelpers) {
  EXPECT_EQ(FileNameOf("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(FileNameOf("c.txt"), "c.txt");
  EXPECT_EQ(DirectoryOf("a\\b\\c.txt"), "a\\b\\");
  // The added separator is a backslash even after a path written with slashes.
  EXPECT_EQ(WithTrailingSeparator("/x"), "/x\\");
  EXPECT_EQ(WithTrailingSeparator("/x\\"), "/x\\");
  EXPECT_EQ(ExecutableDir().back(), '\\');
}

}  // namespace
}  // namespace platform

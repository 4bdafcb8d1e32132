/*
 * Checks FileStream and the neighbouring file operations against real files, each test in a
 * temporary folder of its own. The stream tests cover positions, short reads, the rule of one
 * writer at a time and injected write failures; the FileOps tests cover renaming, atomic
 * replacement and directory listings. Streams hold their lock until destroyed, so the scopes and
 * reset() calls decide when a later open may succeed.
 */
#include "platform/file_stream.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>  // chmod
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/path.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(FileStreamTest, CreateWriteReadAndSize) {
  testing_util::TempDir dir;
  const std::string path = dir.ProgramDir() + "f.bin";
  {
    // The inner block closes this stream before the second create, which would otherwise be
    // refused as in use.
    auto f = FileStream::Open(path, OpenMode::kCreate);
    f->WriteAll("0123456789", 10);
    EXPECT_EQ(f->Position(), 10);
    f->Seek(3);
    char buf[4];
    EXPECT_EQ(f->Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    // The position is still 7 here, past the new end of 5, so the next read needs a Seek first.
    // From 4 only one byte is left.
    f->SetSize(5);
    EXPECT_EQ(f->Size(), 5);
    f->Seek(4);
    EXPECT_EQ(f->Read(buf, 4), 1);  // short read at the end
    f->Flush();
  }
  // Create truncates an existing file.
  auto again = FileStream::Open(path, OpenMode::kCreate);
  EXPECT_EQ(again->Size(), 0);
}

TEST(FileStreamTest, SixtyFourBitPositionsOnASparseFile) {
  testing_util::TempDir dir;
  auto f = FileStream::Open(dir.ProgramDir() + "big.bin", OpenMode::kCreate);
  // The value is 5368709127. Cut to 32 bits it would be 1073741831, so an offset narrowed anywhere
  // on the way would give a file of about 1 GiB and fail the size check.
  const int64_t far = (int64_t{5} << 30) + 7;  // past 4 GiB
  f->Seek(far);
  f->WriteAll("xy", 2);
  // The unwritten gap before `far` counts towards the size.
  EXPECT_EQ(f->Size(), far + 2);
  f->Seek(far);
  char buf[2];
  f->ReadExact(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "xy");
}

TEST(FileStreamTest, MissingFileRaisesAClearError) {
  testing_util::TempDir dir;
  try {
    FileStream::Open(dir.ProgramDir() + "none.pck", OpenMode::kReadShared);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // Only the file name is looked for, since the system's part of the message differs between
    // platforms.
    EXPECT_NE(std::string(e.what()).find("none.pck"), std::string::npos);
  }
}

// Two processes never write one file at once; readers are not locked out.
TEST(FileStreamTest, ExclusiveModesLockOutOtherProcesses) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork(); the same locks within one process are tested below";
#else
  testing_util::TempDir dir;
  const std::string path = dir.ProgramDir() + "a.pck";
  dir.WriteFile("a.pck", "data");
  // The children inherit this open file, but each opens the path anew, and a flock belongs to the
  // open file, so the child's own lock attempt conflicts with the parent's.
  auto writer = FileStream::Open(path, OpenMode::kReadWriteExclusive);

  const OpenMode modes[] = {OpenMode::kReadWriteExclusive, OpenMode::kWriteExclusive,
                            OpenMode::kReadShared};
  // The shared reader gets 0 because that mode takes no lock.
  const int expected[] = {1, 1, 0};  // child exit: 1 refused, 0 opened
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        FileStream::Open(path, modes[i]);
        // _exit leaves at once, so the forked copy of the test program runs no exit handlers and
        // no further tests.
        _exit(0);
      } catch (const Error&) {
        _exit(1);
      }
    }
    int status = 0;
    // Waiting here also means that no child still holds an inherited copy of the writer's handle
    // when the lock is released below.
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), expected[i]) << "mode " << i;
  }
  writer.reset();
  EXPECT_NO_THROW(FileStream::Open(path, OpenMode::kWriteExclusive));
#endif
}

// The same rule holds between two opens in one process (the locks belong to the open file).
TEST(FileStreamTest, ExclusiveModesLockOutASecondOpen) {
  testing_util::TempDir dir;
  const std::string path = dir.ProgramDir() + "a.pck";
  dir.WriteFile("a.pck", "data");
  // kCreate locks out other writers like the two exclusive modes. Coming last, it truncates the
  // file, which does not matter as no contents are compared.
  for (OpenMode holder :
       {OpenMode::kReadWriteExclusive, OpenMode::kWriteExclusive, OpenMode::kCreate}) {
    auto writer = FileStream::Open(path, holder);
    EXPECT_THROW(FileStream::Open(path, OpenMode::kReadWriteExclusive), Error);
    EXPECT_THROW(FileStream::Open(path, OpenMode::kWriteExclusive), Error);
    // The reader stays open to the end of the round, so the last open also shows that a reader
    // does not block a new writer.
    auto reader = FileStream::Open(path, OpenMode::kReadShared);
    writer.reset();
    EXPECT_NO_THROW(FileStream::Open(path, OpenMode::kWriteExclusive));
  }
}

TEST(FileStreamTest, InjectedWriteFailureGivesShortWriteAndError) {
  testing_util::TempDir dir;
  auto f = FileStream::Open(dir.ProgramDir() + "x", OpenMode::kCreate);
  // A countdown of 1 lets one write through and fails those after it: "a" is written, "b" gives 0
  // and "c" raises.
  SetWriteFailureCountdown(1);
  EXPECT_EQ(f->Write("a", 1), 1);
  EXPECT_EQ(f->Write("b", 1), 0);
  EXPECT_THROW(f->WriteAll("c", 1), Error);
  // The countdown is not tied to this stream, so it is switched off before going on. The checks
  // above are EXPECT, not ASSERT, so a failed one still reaches this line.
  SetWriteFailureCountdown(-1);
  // The failed writes did not move the position, so "d" goes to offset 1.
  EXPECT_NO_THROW(f->WriteAll("d", 1));
}

TEST(FileOpsTest, RenameNoReplaceRefusesAnExistingTarget) {
  testing_util::TempDir dir;
  dir.WriteFile("a", "1");
  dir.WriteFile("b", "2");
  std::string error;
  // A refusal must leave the target's contents alone as well as give a reason.
  EXPECT_FALSE(RenameNoReplace(dir.ProgramDir() + "a", dir.ProgramDir() + "b", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(dir.ReadFile("b"), "2");
  EXPECT_TRUE(RenameNoReplace(dir.ProgramDir() + "a", dir.ProgramDir() + "c"));
  EXPECT_EQ(dir.ReadFile("c"), "1");
  EXPECT_FALSE(FileExists(dir.ProgramDir() + "a"));
}

TEST(FileOpsTest, ReadOnlyAttributeAndAtomicWrite) {
  testing_util::TempDir dir;
  dir.WriteFile("s.ini", "old");
  const std::string path = dir.ProgramDir() + "s.ini";
  ::chmod(dir.Child("s.ini").c_str(), 0444);
  EXPECT_TRUE(IsReadOnly(path));
  // The refused write must leave the old contents whole; the same call succeeds once the attribute
  // is cleared.
  EXPECT_THROW(WriteFileAtomically(path, "new"), Error);
  EXPECT_EQ(dir.ReadFile("s.ini"), "old");
  ClearReadOnly(path);
  EXPECT_FALSE(IsReadOnly(path));
  WriteFileAtomically(path, "new");
  EXPECT_EQ(dir.ReadFile("s.ini"), "new");
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_TRUE(DeleteFile(path));  // already gone
  // A missing file has size -1, which tells it from an empty one.
  EXPECT_EQ(FileSize(path), -1);
}

TEST(FileOpsTest, ListDirectoryReportsLinksAndFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
  testing_util::TempDir dir;
  dir.WriteFile("f.txt", "abc");
  dir.WriteFile("sub/g", "");
  // The link leads to a folder, yet it must be listed as a link.
  ASSERT_EQ(::symlink("/", dir.Child("out").c_str()), 0);
  auto entries = ListDirectory(dir.ProgramDir());
  // Three entries, because sub/g lies one level down and is not listed. The indexes below rely on
  // the order by name: f.txt, out, sub.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "f.txt");
  EXPECT_EQ(entries[0].size, 3);
  EXPECT_EQ(entries[1].name, "out");
  EXPECT_TRUE(entries[1].is_symlink);
  EXPECT_TRUE(entries[2].is_dir);
  EXPECT_THROW(ListDirectory(dir.ProgramDir() + "missing"), Error);
#endif
}

// Without the sizes a listing tells the same names and kinds, links and fifos included.
TEST(FileOpsTest, ListDirectoryKindsAgreesWithListDirectory) {
  testing_util::TempDir dir;
  dir.WriteFile("f.txt", "abc");
  dir.WriteFile("sub/g", "");
#ifndef _WIN32
  ASSERT_EQ(::symlink("f.txt", dir.Child("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.Child("to-folder").c_str()), 0);
  // A link without a target still has to be listed with its kind.
  ASSERT_EQ(::symlink("missing", dir.Child("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Child("pipe").c_str(), 0600), 0);
#endif
  const auto full = ListDirectory(dir.ProgramDir());
  const auto kinds = ListDirectoryKinds(dir.ProgramDir());
  // Must be an ASSERT: the loop indexes both lists by the same i.
  ASSERT_EQ(kinds.size(), full.size());
  for (size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(full[i].name);
    EXPECT_EQ(kinds[i].name, full[i].name);
    EXPECT_EQ(kinds[i].is_regular, full[i].is_regular);
    EXPECT_EQ(kinds[i].is_dir, full[i].is_dir);
    EXPECT_EQ(kinds[i].is_symlink, full[i].is_symlink);
  }
  EXPECT_THROW(ListDirectoryKinds(dir.ProgramDir() + "missing"), Error);
}

}  // namespace
}  // namespace platform

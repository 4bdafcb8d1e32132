#include "platform/file_ops_test_helper.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using Files = std::map<std::string, std::string>;

class FileFaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearInjectedFaults(); }

  // Every file of the folder and its content.
  Files Contents() const {
    Files out;
    for (const DirEntry& e : ListDirectory(dir_.path())) out[e.name] = dir_.ReadFile(e.name);
    return out;
  }
  std::string P(const char* name) const { return dir_.Child(name); }

  // One operation of each counted kind, in this order: create n (1), write n (2), flush n (3),
  // write s (4), resize s (5), rename n over r (6), write r (7), delete d (8), create s (9, a
  // truncation), write s (10), flush s (11). Stops at the first failure, as a dead process does.
  void Script() const {
    try {
      auto n = FileStream::Open(P("n"), OpenMode::kCreate);
      n->WriteAll("new", 3);
      n->Flush();
      n.reset();
      auto s = FileStream::Open(P("s"), OpenMode::kReadWriteExclusive);
      s->Seek(2);
      s->WriteAll("XY", 2);
      s->SetSize(3);
      s.reset();
      if (!RenameReplace(P("n"), P("r"))) return;
      auto r = FileStream::Open(P("r"), OpenMode::kReadWriteExclusive);
      r->Seek(3);
      r->WriteAll("+", 1);
      r.reset();
      if (!DeleteFile(P("d"))) return;
      s = FileStream::Open(P("s"), OpenMode::kCreate);
      s->WriteAll("fresh", 5);
      s->Flush();
    } catch (const Error&) {
    }
  }

  testing_util::TempDir dir_;
};

// A crash at every operation of the script leaves the files as of their last sync.
TEST_F(FileFaultsTest, CrashKeepsEachFileAsOfItsLastSync) {
  const Files start = {{"s", "synced"}, {"r", "replaced"}, {"d", "doomed"}};
  // After a crash at operation n (12: the script ran through).
  const Files after[] = {
      start,  // create n: nothing happened
      start,  // n created, never synced
      start,  // n written, never synced
      {{"s", "synced"}, {"r", "replaced"}, {"d", "doomed"}, {"n", "new"}},  // n synced
      {{"s", "synced"}, {"r", "replaced"}, {"d", "doomed"}, {"n", "new"}},  // s written
      {{"s", "synced"}, {"r", "replaced"}, {"d", "doomed"}, {"n", "new"}},  // s cut
      {{"s", "synced"}, {"r", "new"}, {"d", "doomed"}},                     // renamed: r holds n
      {{"s", "synced"}, {"r", "new"}, {"d", "doomed"}},                     // r written, not synced
      {{"s", "synced"}, {"r", "new"}},                                      // d deleted
      {{"s", "synced"}, {"r", "new"}},  // s truncated, not synced
      {{"s", "synced"}, {"r", "new"}},  // s rewritten, not synced
      {{"s", "fresh"}, {"r", "new+"}},  // s synced; r never was
  };
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    for (const char* name : {"n", "r", "s", "d"}) DeleteFile(P(name));
    for (const auto& [name, data] : start) dir_.WriteFile(name, data);
    InjectFaultAt(n, FaultKind::kCrash);
    Script();
    EXPECT_EQ(FaultReached(), n <= 11);
    RollBackToLastSync({Loss::kEverything});
    EXPECT_EQ(Contents(), after[n - 1]);
  }
}

// What the disk lost decides which unsynced changes stay: none lost after a kill, one file's only
// when the system wrote the others back in time.
TEST_F(FileFaultsTest, ALossTakesTheUnsyncedChangesOfTheFilesItNames) {
  struct Case {
    Loss loss;
    Files after;
  } cases[] = {
      {{Loss::kNothing}, {{"a", "A2"}, {"b", "B2"}, {"c", "C2"}}},
      {{Loss::kEverything}, {{"a", "A1"}, {"b", "B1"}}},
      {{Loss::kOneFile, 0}, {{"a", "A1"}, {"b", "B2"}, {"c", "C2"}}},
      {{Loss::kOneFile, 1}, {{"a", "A2"}, {"b", "B1"}, {"c", "C2"}}},
      {{Loss::kOneFile, 2}, {{"a", "A2"}, {"b", "B2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.loss.what) * 10 + static_cast<int>(c.loss.file));
    DeleteFile(P("c"));
    dir_.WriteFile("a", "A1");
    dir_.WriteFile("b", "B1");
    InjectFaultAt(5, FaultKind::kCrash);  // the flush
    for (const char* name : {"a", "b"}) {
      FileStream::Open(P(name), OpenMode::kWriteExclusive)
          ->WriteAll(name[0] == 'a' ? "A2" : "B2", 2);
    }
    FileStream::Open(P("c"), OpenMode::kCreate)->WriteAll("C2", 2);
    EXPECT_THROW(FileStream::Open(P("a"), OpenMode::kWriteExclusive)->Flush(), Error);
    EXPECT_EQ(UnsyncedFiles(), (std::vector<std::string>{P("a"), P("b"), P("c")}));
    RollBackToLastSync(c.loss);
    EXPECT_EQ(Contents(), c.after);
  }
}

// A failure hits one operation only: the next ones go through.
TEST_F(FileFaultsTest, FailHitsOneOperation) {
  dir_.WriteFile("a", "");
  auto f = FileStream::Open(P("a"), OpenMode::kReadWriteExclusive);
  InjectFaultAt(2, FaultKind::kFail);
  EXPECT_EQ(f->Write("1", 1), 1);
  EXPECT_EQ(f->Write("2", 1), 0);
  EXPECT_TRUE(FaultReached());
  EXPECT_EQ(f->Write("3", 1), 1);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    InjectFaultAt(n, FaultKind::kFail);
    const bool flushed = [&] {
      try {
        f->Flush();
        return true;
      } catch (const Error&) {
        return false;
      }
    }();
    const bool resized = [&] {
      try {
        f->SetSize(5);
        return true;
      } catch (const Error&) {
        return false;
      }
    }();
    const bool renamed = RenameReplace(P("a"), P("b")) && RenameReplace(P("b"), P("a"));
    EXPECT_EQ(flushed, n != 1);
    EXPECT_EQ(resized, n != 2);
    EXPECT_EQ(renamed, n != 3 && n != 4);
    RenameReplace(P("b"), P("a"));
  }
  RollBackToLastSync();
  f.reset();
  EXPECT_EQ(dir_.ReadFile("a"), std::string("13\0\0\0", 5));
}

// Once dead, nothing more reaches the files, not even an open for writing.
TEST_F(FileFaultsTest, ADeadProcessChangesNothing) {
  dir_.WriteFile("a", "old");
  InjectFaultAt(1, FaultKind::kCrash);
  EXPECT_FALSE(DeleteFile(P("a")));
  EXPECT_THROW(FileStream::Open(P("a"), OpenMode::kWriteExclusive), Error);
  EXPECT_THROW(FileStream::Open(P("b"), OpenMode::kCreate), Error);
  EXPECT_THROW(WriteFileAtomically(P("a"), "new"), Error);
  EXPECT_EQ(ReadWholeFile(P("a")), "old");
  RollBackToLastSync();
  EXPECT_EQ(Contents(), (Files{{"a", "old"}}));
}

// An unsynced rename replaces its target at once and leaves its folder waiting for SyncFolder;
// a folder that is not there cannot be synced.
TEST_F(FileFaultsTest, UnsyncedRenamesWaitForTheirFolderSync) {
  dir_.WriteFile("a/new", "new");
  dir_.WriteFile("a/old", "old");
  dir_.WriteFile("b/new", "new");
  WatchFolderSyncs();
  std::string error;
  ASSERT_TRUE(RenameReplaceUnsynced(P("a\\new"), P("a\\old"), &error)) << error;
  ASSERT_TRUE(RenameReplaceUnsynced(P("b\\new"), P("b\\made"), &error)) << error;
  EXPECT_EQ(dir_.ReadFile("a/old"), "new");
  EXPECT_EQ(dir_.ReadFile("b/made"), "new");
  EXPECT_EQ(FoldersAwaitingSync(),
            (std::vector<std::string>{NativePath(P("a")), NativePath(P("b"))}));
  EXPECT_TRUE(SyncFolder(P("a\\"), &error)) << error;
  EXPECT_EQ(FoldersAwaitingSync(), (std::vector<std::string>{NativePath(P("b"))}));
  EXPECT_TRUE(SyncFolder(P("b"), &error)) << error;
  EXPECT_TRUE(FoldersAwaitingSync().empty());
  EXPECT_FALSE(RenameReplaceUnsynced(P("a\\new"), P("a\\old"), &error));  // gone already
  error.clear();
  EXPECT_FALSE(SyncFolder(P("missing"), &error));
  EXPECT_FALSE(error.empty());
}

// One sync of a whole file system stands in for a flush of each file only where the file system is
// a local one that writes out every file's data: never for a folder that is not there, nor for
// the system's own file systems (FUSE and network shares are left out the same way).
TEST_F(FileFaultsTest, OnlyALocalFileSystemIsSyncedWhole) {
  EXPECT_FALSE(CanSyncFileSystem(P("missing")));
  EXPECT_FALSE(CanSyncFileSystem("/proc/self"));
  EXPECT_FALSE(CanSyncFileSystem("/sys"));
#ifdef _WIN32
  // Only an administrator may flush a whole volume: never here.
  EXPECT_FALSE(CanSyncFileSystem(dir_.path()));
#else
  if (!DirectoryExists("/dev/shm")) GTEST_SKIP() << "no memory file system at /dev/shm";
  EXPECT_TRUE(CanSyncFileSystem("/dev/shm"));
#endif
}

}  // namespace
}  // namespace platform

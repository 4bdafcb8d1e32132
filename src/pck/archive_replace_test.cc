#include "pck/archive_replace.h"
#include "pck/engine_state.h"

#include <gtest/gtest.h>

#include "pck/archive_ops.h"
#include "pck/pck_stream.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/path.h"
#include "testing/temp_dir.h"
#include "update/engine_reporter.h"

namespace pck {
namespace {

// The rename logic on small stand-in files: an archive (.pck and .pkx) and its finished copy.
class ArchiveReplaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetFileOperationFailureCountdown(-1);
    ResetEngineState();  // the last table read
  }

  // The archive and its copy; `copy_pkx`: whether the copy reaches past the boundary.
  void Lay(bool copy_pkx) {
    for (const std::string& f :
         {pck_, pkx_, copy_, copy_pkx_, ReplaceMarkerPath(pck_), ReplaceMarkerTempPath(pck_)}) {
      platform::DeleteFile(f);
    }
    testing_util::WriteFileAt(pck_, "old head");
    testing_util::WriteFileAt(pkx_, "old tail");
    testing_util::WriteFileAt(copy_, "new head");
    if (copy_pkx) testing_util::WriteFileAt(copy_pkx_, "new tail");
  }

  // The archive is the copy, and nothing of the replace is left.
  void ExpectReplaced(bool copy_pkx) {
    EXPECT_EQ(testing_util::ReadFileAt(pck_), "new head");
    if (copy_pkx) {
      EXPECT_EQ(testing_util::ReadFileAt(pkx_), "new tail");
    } else {
      EXPECT_FALSE(platform::FileExists(pkx_));
    }
    EXPECT_FALSE(platform::FileExists(copy_));
    EXPECT_FALSE(platform::FileExists(copy_pkx_));
    EXPECT_FALSE(platform::FileExists(ReplaceMarkerPath(pck_)));
  }

  testing_util::TempDir dir_;
  std::string pck_ = dir_.Child("a.pck");
  std::string pkx_ = dir_.Child("a.pkx");
  std::string copy_ = dir_.Child("a.pck-defrag.pck");
  std::string copy_pkx_ = dir_.Child("a.pck-defrag.pkx");
};

// Leftovers go when the archive is next opened, except a compaction copy that may be the only
// good one: while the replace marker is down, or when the archive itself does not read.
TEST_F(ArchiveReplaceTest, ClearLeftoversKeepsACopyThatMayBeTheOnlyGoodOne) {
  struct Case {
    const char* name;
    bool marker;
    bool archive_reads;
    bool copy_kept;
    bool marker_temp_kept;
  };
  const Case cases[] = {
      {"unfinished copy, sound archive", false, true, false, false},
      {"unfinished copy, archive that does not read", false, false, true, false},
      {"replace in progress", true, true, true, true},
  };
  const std::string side_temp = dir_.Child("a.fileTable.tmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(true);
    testing_util::WriteFileAt(side_temp, "half a side file");
    testing_util::WriteFileAt(ReplaceMarkerTempPath(pck_), "half a marker");
    if (c.marker) testing_util::WriteFileAt(ReplaceMarkerPath(pck_), "replace by copy\npkx 1\n");
    ClearLeftovers(pck_, c.archive_reads);
    EXPECT_FALSE(platform::FileExists(side_temp));
    EXPECT_EQ(platform::FileExists(copy_), c.copy_kept);
    EXPECT_EQ(platform::FileExists(copy_pkx_), c.copy_kept);
    EXPECT_EQ(platform::FileExists(ReplaceMarkerTempPath(pck_)), c.marker_temp_kept);
    EXPECT_EQ(testing_util::ReadFileAt(pck_), "old head");
    EXPECT_EQ(testing_util::ReadFileAt(pkx_), "old tail");
  }
}

TEST_F(ArchiveReplaceTest, NamesBesideTheArchive) {
  EXPECT_EQ(CopyPathFor(pck_), copy_);
  EXPECT_EQ(ReplaceMarkerPath(pck_), dir_.Child("a.pck-defrag.swap"));
  EXPECT_FALSE(FinishArchiveReplace(pck_));  // no marker, nothing to do
}

// A rename or delete that fails at any step leaves files that the next open of the archive
// turns into the copy, however often that open is itself cut off.
TEST_F(ArchiveReplaceTest, EveryStepCutOffIsFinishedOnTheNextOpen) {
  for (bool copy_pkx : {true, false}) {
    for (int n = 0; n < 5; ++n) {
      SCOPED_TRACE(std::to_string(copy_pkx) + " " + std::to_string(n));
      Lay(copy_pkx);
      platform::SetFileOperationFailureCountdown(n);
      bool done = true;
      try {
        ReplaceArchive(pck_);
      } catch (const std::exception&) {
        done = false;
      }
      if (done) {
        platform::SetFileOperationFailureCountdown(-1);
        ExpectReplaced(copy_pkx);
        continue;
      }
      if (!platform::FileExists(ReplaceMarkerPath(pck_))) {
        // Cut off before the marker: nothing was renamed.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(testing_util::ReadFileAt(pck_), "old head");
        EXPECT_EQ(testing_util::ReadFileAt(pkx_), "old tail");
        EXPECT_EQ(testing_util::ReadFileAt(copy_), "new head");
        continue;
      }
      // The next open is cut off once more at its first step, then runs through.
      platform::SetFileOperationFailureCountdown(0);
      EXPECT_THROW(TPckStream(pck_, platform::OpenMode::kReadShared), std::exception);
      platform::SetFileOperationFailureCountdown(-1);
      TPckStream(pck_, platform::OpenMode::kReadShared);
      ExpectReplaced(copy_pkx);
    }
  }
}

// Killed between the two renames: the .pkx is the copy's, the .pck still the original's. The
// copy's .pck is then the only copy of the new head: neither the next compaction nor the next
// open deletes it; both finish the replace.
TEST_F(ArchiveReplaceTest, KillBetweenTheRenames) {
  Lay(true);
  platform::SetFileOperationFailureCountdown(2);  // the marker's rename, then the .pkx's
  EXPECT_THROW(ReplaceArchive(pck_), std::exception);
  platform::SetFileOperationFailureCountdown(-1);
  EXPECT_EQ(testing_util::ReadFileAt(pck_), "old head");
  EXPECT_EQ(testing_util::ReadFileAt(pkx_), "new tail");
  EXPECT_EQ(testing_util::ReadFileAt(copy_), "new head");
  // The stand-in files hold no table: the compaction ends there, after finishing the replace.
  EXPECT_FALSE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()));
  ExpectReplaced(true);
}

TEST_F(ArchiveReplaceTest, AForeignMarkerIsNotActedOn) {
  Lay(true);
  testing_util::WriteFileAt(ReplaceMarkerPath(pck_), "something else");
  EXPECT_THROW(FinishArchiveReplace(pck_), std::exception);
  EXPECT_EQ(testing_util::ReadFileAt(pck_), "old head");
  EXPECT_EQ(testing_util::ReadFileAt(copy_), "new head");
}

}  // namespace
}  // namespace pck

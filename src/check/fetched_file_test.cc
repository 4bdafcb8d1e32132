#include "check/fetched_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/transfer_limits_test_helper.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/path.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "update/md5.h"

namespace verify {
namespace {

// A copy that expands far past what its size allows (a zlib bomb) is refused once it has written
// the expansion limit, not all of it; a copy within the limit is expanded whole. The work done is
// counted by the pieces written (each piece asks whether to stop first).
TEST(PrepareFetchedFileTest, ABombIsRefusedAfterTheExpansionLimit) {
  net::TransferLimits limits;
  limits.expand_floor = 1 << 20;
  limits.expand_ratio = 16;
  limits.expand_cap = 4 << 20;
  net::SetTransferLimitsForTesting(limits);
  testing_util::TempDir dir;
  const std::string temp = dir.path() + "/incoming/file.bin";
  struct Case {
    size_t expanded;
    bool refused;
  };
  // 64 MiB of zeros deflate to about 64 KiB: 16 times that is 1 MiB, the floor. 1 MiB itself
  // passes.
  for (const Case c : {Case{size_t{64} << 20, true}, Case{size_t{1} << 20, false}}) {
    SCOPED_TRACE(c.expanded);
    const std::string content(c.expanded, '\0');
    net::FetchResult r;
    r.ok = true;
    r.body = testing_util::ZlibCompress(content);
    ASSERT_LT(r.body.size() * 16, size_t{1} << 20);
    const size_t compressed = r.body.size();
    uint64_t pieces = 0;
    PrepareFetchedFile(r, "", temp, update::Md5Hex(content), [&] {
      ++pieces;
      return false;
    });
    EXPECT_EQ(!r.prepared.error.empty(), c.refused) << r.prepared.error;
    EXPECT_EQ(r.prepared.done, !c.refused);
    // Pieces of at most min(65,535, compressed size) bytes: no more than the limit was written
    // (the step also asks once before it creates the copy).
    const uint64_t piece = std::min<uint64_t>(65535, compressed);
    EXPECT_LE(pieces, 1 + (uint64_t{1} << 20) / piece + 1);
    EXPECT_EQ(platform::FileExists(temp), !c.refused);
    platform::DeleteFile(temp);
  }
  net::SetTransferLimitsForTesting(net::TransferLimits());
}

// A step that is to give up before it begins leaves the incoming copy's name alone: by then it
// may hold a later request's copy of the same file. A step that goes on makes the copy.
TEST(FetchedFileTest, AStepThatIsToGiveUpTouchesNoFile) {
  testing_util::TempDir dir;
  const std::string temp = dir.path() + "/incoming/a.txt.tmp";
  dir.WriteFile("incoming/a.txt.tmp", "a later request's copy");
  const std::string content = "the fetched file";
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopping" : "going on");
    net::FetchResult r;
    r.ok = true;
    r.body = testing_util::ZlibCompress(content);
    PrepareFetchedFile(r, "", temp, update::Md5Hex(content), [stop] { return stop; });
    EXPECT_EQ(r.prepared.done, !stop);
    EXPECT_EQ(r.prepared.error, "");
    EXPECT_EQ(platform::ReadWholeFile(temp), stop ? "a later request's copy" : content);
  }
}

// With a batch, a right copy is written and left for the batch's flush, which syncs once for
// every copy written before it: the seam stands for the disk, and its second sync fails.
TEST(PrepareFetchedFileTest, TheCopiesOfABatchAreFlushedByOneSync) {
  testing_util::TempDir dir;
  BatchFlush batch(dir.path());
  if (!batch.Available()) GTEST_SKIP() << "each copy is flushed itself here";
  std::vector<uint64_t> tickets;
  for (int i = 0; i < 3; ++i) {
    const std::string content = "copy " + std::to_string(i);
    const std::string temp = dir.Child("c" + std::to_string(i));
    net::FetchResult r;
    r.ok = true;
    r.body = testing_util::ZlibCompress(content);
    PrepareFetchedFile(
        r, "", temp, update::Md5Hex(content), [] { return false; }, &batch);
    ASSERT_TRUE(r.prepared.done);
    EXPECT_EQ(platform::ReadWholeFile(temp), content);
    EXPECT_NE(r.prepared.flush_ticket, 0u);
    tickets.push_back(r.prepared.flush_ticket);
  }
  platform::InjectFaultAt(2, platform::FaultKind::kFail);
  for (uint64_t ticket : tickets) batch.Ensure(ticket, dir.Child("c0"));  // one sync
  EXPECT_FALSE(platform::FaultReached());
  const uint64_t later = batch.Written();
  EXPECT_THROW(batch.Ensure(later, dir.Child("c0")), platform::Error);  // the second fails
  EXPECT_TRUE(platform::FaultReached());
  platform::ClearInjectedFaults();
}

// A sync that fails may have lost any copy written before it began: the copies it was to cover
// stay unflushed for good (a later sync does not report what an earlier one did), and only a copy
// written after the failure may take its name once a sync succeeds.
TEST(PrepareFetchedFileTest, TheCopiesAFailedSyncCoveredAreNeverTakenAsFlushed) {
  testing_util::TempDir dir;
  BatchFlush batch(dir.path());
  if (!batch.Available()) GTEST_SKIP() << "each copy is flushed itself here";
  const uint64_t first = batch.Written();
  const uint64_t second = batch.Written();
  platform::InjectFaultAt(1, platform::FaultKind::kFail);
  EXPECT_THROW(batch.Ensure(first, dir.Child("c0")), platform::Error);
  EXPECT_TRUE(platform::FaultReached());
  EXPECT_THROW(batch.Ensure(second, dir.Child("c0")), platform::Error);
  EXPECT_THROW(batch.Ensure(first, dir.Child("c0")), platform::Error);
  const uint64_t later = batch.Written();
  EXPECT_NO_THROW(batch.Ensure(later, dir.Child("c0")));
  platform::ClearInjectedFaults();
}

}  // namespace
}  // namespace verify

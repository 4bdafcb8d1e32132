#include "pck/write_behind.h"

#include <gtest/gtest.h>

#include "pck/format.h"
#include "platform/file_stream.h"
#include "testing/cached_pages.h"
#include "testing/temp_dir.h"

namespace pck {
namespace {

// The unit of the ranges: a whole number of the largest pages the system may cache a file in, so
// that a range lets go of whole pages.
constexpr int64_t kU = int64_t{4} << 20;

// Which parts of the source are let go of: each copied range, the gap before a range that lies
// further on, never what lies between when the copy goes back, nor what was not reached. The
// target's bytes stay as written.
TEST(WriteBehindTest, LetsGoOfCopiedRangesAndTheGapsBetweenOnly) {
  testing_util::TempDir dir;
  const std::string source_path = dir.Child("source.pck");
  const std::string target_path = dir.Child("target.pck");
  const std::string bytes(static_cast<size_t>(8 * kU), 'x');
  {
    auto f = platform::FileStream::Open(source_path, platform::OpenMode::kCreate);
    f->WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
    f->Flush();  // clean pages: only those can go at once
  }
  TPckStream source(source_path, platform::OpenMode::kReadShared);
  TPckStream target(target_path, platform::OpenMode::kCreate);
  std::string back(static_cast<size_t>(8 * kU), '\0');
  source.Seek(0);
  source.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));  // all cached
  const int64_t cached = testing_util::CachedBytes(source_path, 0, 8 * kU);
  if (cached < 0) GTEST_SKIP() << "the system does not tell what it caches";
  ASSERT_EQ(cached, 8 * kU);
  target.WriteBuffer(bytes.data(), kU);
  {
    WriteBehind behind(source, target);
    behind.Copied(4 * kU, 5 * kU);
    behind.Push();
    behind.Copied(6 * kU, 7 * kU);  // forward: 5..6 goes too
    behind.Copied(1 * kU, 2 * kU);  // back: 3..4 is never reached
    behind.Push();
    behind.Copied(2 * kU + kU / 2, 3 * kU);  // forward from 2: 2..2.5 goes too
  }                                          // the last range goes without a Push
  struct Case {
    int64_t from, to, cached;
  };
  const Case cases[] = {{0, kU, kU},
                        {kU, 3 * kU, 0},
                        {3 * kU, 4 * kU, kU},
                        {4 * kU, 7 * kU, 0},
                        {7 * kU, 8 * kU, kU}};
  for (const Case& c : cases) {
    EXPECT_EQ(testing_util::CachedBytes(source_path, c.from, c.to - c.from), c.cached)
        << c.from / kU << ".." << c.to / kU << " units";
  }
  target.Flush();
  EXPECT_EQ(target.Size(), kU);
}

// A range that reaches past the .pkx boundary lets go of the .pkx file's pages, also when the
// copy ends without another Push.
TEST(WriteBehindTest, LetsGoOfTheContinuationsPages) {
  testing_util::TempDir dir;
  const std::string pck_path = dir.Child("source.pck");
  const std::string pkx_path = dir.Child("source.pkx");
  const std::string bytes(static_cast<size_t>(4 * kU), 'x');
  {
    auto pkx = platform::FileStream::Open(pkx_path, platform::OpenMode::kCreate);
    pkx->WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
    pkx->Flush();
  }
  std::string back(bytes.size(), '\0');
  platform::FileStream::Open(pkx_path, platform::OpenMode::kReadShared)
      ->ReadExact(back.data(), static_cast<int64_t>(back.size()));
  const int64_t cached = testing_util::CachedBytes(pkx_path, 0, 4 * kU);
  if (cached < 0) GTEST_SKIP() << "the system does not tell what it caches";
  ASSERT_EQ(cached, 4 * kU);
  // The .pck part is sparse: nothing of it is cached or needs the disk.
  platform::FileStream::Open(pck_path, platform::OpenMode::kCreate)->SetSize(PKX_BOUNDARY);
  TPckStream source(pck_path, platform::OpenMode::kReadShared);
  ASSERT_NE(source.PkxFile(), nullptr);
  TPckStream target(dir.Child("target.pck"), platform::OpenMode::kCreate);
  {
    WriteBehind behind(source, target);
    behind.Copied(PKX_BOUNDARY - kU, PKX_BOUNDARY + 2 * kU);
  }
  EXPECT_EQ(testing_util::CachedBytes(pkx_path, 0, 2 * kU), 0);
  EXPECT_EQ(testing_util::CachedBytes(pkx_path, 2 * kU, 2 * kU), 2 * kU);
}

}  // namespace
}  // namespace pck

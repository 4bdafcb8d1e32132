// The hashing workers' hand-over: lines queued in bundles, digests taken in batches.
#include "check/hash_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "update/md5.h"

namespace verify {
namespace {

std::unique_ptr<HashAhead::Job> LooseJob(uint32_t line, const std::string& path) {
  auto job = std::make_unique<HashAhead::Job>();
  job->line = line;
  job->loose = true;
  job->path = path;
  return job;
}

// A bundle queues each line once: a line queued already, or twice in the bundle, takes no room.
TEST(HashAheadTest, ABundleQueuesEachLineOnce) {
  HashAhead ahead(0);  // no workers: what is queued stays queued
  ahead.Add(LooseJob(3, "a"));
  std::vector<std::unique_ptr<HashAhead::Job>> jobs;
  for (uint32_t line : {1u, 3u, 4u, 4u, 7u}) jobs.push_back(LooseJob(line, "a"));
  EXPECT_EQ(ahead.Add(std::move(jobs)), 3u);
  EXPECT_EQ(ahead.Waiting(), 4u);
  for (uint32_t line : {1u, 3u, 4u, 7u}) EXPECT_TRUE(ahead.Has(line)) << line;
  EXPECT_FALSE(ahead.Has(2));
}

// The engine takes every line's own digest, in order, and is woken once per batch of lines
// rather than once per line, whichever thread runs first.
TEST(HashAheadTest, DigestsAreTakenInOrderAndHandedOverInBatches) {
  testing_util::TempDir dir;
  constexpr uint32_t kLines = 64;
  std::vector<std::string> expected;
  std::vector<std::unique_ptr<HashAhead::Job>> jobs;
  for (uint32_t i = 0; i < kLines; ++i) {
    // Large enough that the engine reaches each line before the worker is done with it.
    const std::string content(256 << 10, static_cast<char>('a' + i % 26));
    const std::string name = "f" + std::to_string(i) + std::string(i % 3, 'x') + ".dat";
    dir.WriteFile(name, content + std::to_string(i));
    expected.push_back(update::Md5Hex(content + std::to_string(i)));
    jobs.push_back(LooseJob(i, dir.ProgramDir() + name));
  }
  HashAhead ahead(1);
  ASSERT_EQ(ahead.Add(std::move(jobs)), kLines);
  for (uint32_t i = 0; i < kLines; ++i) {
    std::unique_ptr<HashAhead::Job> job = ahead.Take(i);
    ASSERT_NE(job, nullptr) << i;
    EXPECT_EQ(job->line, i);
    EXPECT_EQ(job->digest, expected[i]) << i;
  }
  EXPECT_EQ(ahead.Pending(), 0u);
  // Each wake-up hands over a whole batch: the lines after it need no wait.
  EXPECT_LE(ahead.BatchWakeups(), kLines / HashAhead::kTakeBatch);
}

}  // namespace
}  // namespace verify

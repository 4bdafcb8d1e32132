// Small entries hashed together in one watched step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pck/entry_codec.h"
#include "pck/entry_codec_test_helper.h"
#include "pck/test_archive_builder.h"
#include "pck/whole_inflate.h"
#include "platform/error.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/engine_reporter.h"

namespace pck {
namespace {

using pck_test::Compressible;
using pck_test::Zlib;

fileTableEntry Entry(uint64_t offset, size_t size, size_t stored) {
  fileTableEntry e;
  e.fileDataOffset = offset;
  e.fileDataDecompressedSize = static_cast<uint32_t>(size);
  e.fileDataCompressedSize = static_cast<uint32_t>(stored);
  return e;
}

class EntryBatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWholeInflateLimitForTesting(uint64_t{64} << 20);
    SetStepHookForTesting(nullptr);
    SetWatchdogPeriodForTesting(std::chrono::milliseconds(7000));
  }
  // Appends `bytes` to the archive's data and returns where they start.
  uint64_t Put(const std::string& bytes) {
    const uint64_t at = 12 + data_.size();
    data_ += bytes;
    return at;
  }
  std::string Write() {
    testing_util::WriteFileAt(path_, std::string(12, 'H') + data_);
    return path_;
  }

  std::string data_;
  testing_util::TempDir dir_;
  std::string path_ = dir_.Child("b.pck");
};

// Each entry a batch does has the digest the single-entry path gives; what it cannot do (large,
// stored, damaged, mis-sized, cut off by the archive's end, beyond the batch's bytes) is left
// empty for that path, and all of it runs in one step.
TEST_F(EntryBatchTest, AgreesWithTheSingleEntryPathAndLeavesTheRestToIt) {
  if (!WholeInflateBuiltIn()) GTEST_SKIP() << "no whole-buffer inflater in this build";
  const std::string a = Compressible(5000, 1), b = Compressible(70000, 2);
  const std::string big = Compressible(kBatchEntryLimit + 1, 3);  // beyond a batch entry
  std::string damaged = Zlib(a);
  damaged[damaged.size() / 2] ^= 0x40;
  const std::string za = Zlib(a), zb = Zlib(b), zbig = Zlib(big);
  struct Case {
    const char* name;
    fileTableEntry e;
    bool batched;  // its digest comes from the batch
    bool in_step;  // it went into the step (and failed there, when not batched)
  };
  const uint64_t at_a = Put(za), at_b = Put(zb), at_big = Put(zbig), at_bad = Put(damaged);
  const uint64_t at_raw = Put(a);
  std::vector<Case> cases = {
      {"small", Entry(at_a, a.size(), za.size()), true, true},
      {"another small", Entry(at_b, b.size(), zb.size()), true, true},
      {"too large for a batch", Entry(at_big, big.size(), zbig.size()), false, false},
      {"damaged", Entry(at_bad, a.size(), damaged.size()), false, true},
      {"recorded size too small", Entry(at_a, a.size() - 1, za.size()), false, true},
      {"recorded size too large", Entry(at_a, a.size() + 1, za.size()), false, true},
      {"stored as it is", Entry(at_raw, a.size(), a.size()), false, false},
      {"the same small one again", Entry(at_a, a.size(), za.size()), true, true},
  };
  // Last, one whose bytes run past the archive's end.
  const uint64_t at_cut = Put(zb.substr(0, zb.size() / 2));
  cases.push_back(
      {"cut off by the archive's end", Entry(at_cut, b.size(), zb.size()), false, false});
  TPckStream f(Write(), platform::OpenMode::kReadShared);
  std::vector<fileTableEntry> entries;
  for (const Case& c : cases) entries.push_back(c.e);
  auto steps = std::make_shared<std::atomic<int>>(0);
  SetStepHookForTesting([steps](const std::atomic<bool>&) { ++*steps; });
  const std::vector<std::string> digests = EntriesMD5Hex(f, entries);
  SetStepHookForTesting(nullptr);
  ASSERT_EQ(digests.size(), cases.size());
  int in_step = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    in_step += cases[i].in_step ? 1 : 0;
    if (cases[i].batched) {
      EXPECT_EQ(digests[i], EntryMD5Hex(f, cases[i].e));
      EXPECT_EQ(digests[i].size(), 32u);
    } else {
      EXPECT_EQ(digests[i], "");
    }
  }
  // One step for all: the hook runs before each entry in it, as before each entry's own step.
  EXPECT_EQ(*steps, in_step);
  EXPECT_EQ(EntryMD5Hex(f, cases[0].e), Md5Hex(Md5Of(a)));

  // Only kBatchStoredLimit bytes go into one batch; the rest is left to the single-entry path.
  std::vector<fileTableEntry> many(kBatchStoredLimit / zb.size() + 3, cases[1].e);
  const std::vector<std::string> part = EntriesMD5Hex(f, many);
  size_t done = 0;
  for (const std::string& d : part) done += d.empty() ? 0 : 1;
  EXPECT_EQ(done, kBatchStoredLimit / zb.size());
  EXPECT_EQ(part.front(), Md5Hex(Md5Of(b)));
  EXPECT_EQ(part.back(), "");

  // With whole inflation turned off nothing is batched.
  SetWholeInflateLimitForTesting(0);
  for (const std::string& d : EntriesMD5Hex(f, entries)) EXPECT_EQ(d, "");
}

// A batch's step that hangs is asked about as any step; No waits, Yes gives the batch up.
TEST_F(EntryBatchTest, AHungBatchIsAskedAboutAndGivenUp) {
  if (!WholeInflateBuiltIn()) GTEST_SKIP() << "no whole-buffer inflater in this build";
  testing_util::RecordingUi ui;
  const std::string a = Compressible(9000, 5);
  const std::string za = Zlib(a);
  const fileTableEntry e = Entry(Put(za), a.size(), za.size());
  TPckStream f(Write(), platform::OpenMode::kReadShared);
  SetWatchdogPeriodForTesting(std::chrono::milliseconds(10));
  SetStepHookForTesting([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ui.confirm_answers = {false, true};
  try {
    EntriesMD5Hex(f, {e, e, e}, AskThrough(update::LauncherReporter()));
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& error) {
    EXPECT_STREQ(error.what(), "Decompress error with timeout");
  }
  ASSERT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(ui.questions[0].text,
            "Seems like thread with unpacking file has been hanged, skip this file?");
  SetStepHookForTesting(nullptr);
  // The step runners given up serve the next batch.
  const std::vector<std::string> digests = EntriesMD5Hex(f, {e, e});
  EXPECT_EQ(digests, std::vector<std::string>(2, Md5Hex(Md5Of(a))));
}

}  // namespace
}  // namespace pck

#include "cli/progress_meter.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(ProgressMeterTest, TellsFilesBytesRateAndTimeLeft) {
  ProgressMeter meter(340, 100 * 1024 * 1024, 1000);
  EXPECT_EQ(meter.Line(), "0/340 files, 0 B/100 MB");
  // 10 MiB in two seconds: 5 MiB/s, 90 MiB left, 18 s.
  meter.Update(12, 10 * 1024 * 1024, 3000);
  EXPECT_EQ(meter.Line(), "12/340 files, 10.0 MB/100 MB, 5.00 MB/s, 0:18 left");
  // The rate is the recent one: after a stall of more than the window it falls to nothing.
  meter.Update(12, 10 * 1024 * 1024, 20000);
  EXPECT_EQ(meter.Line(), "12/340 files, 10.0 MB/100 MB");
  meter.Update(340, 100 * 1024 * 1024, 21000);
  EXPECT_EQ(meter.Line(), "340/340 files, 100 MB/100 MB, 5.00 MB/s");
}

// Thousands of small files a second are merged into few samples; the rate stays the true one.
TEST(ProgressMeterTest, ManySmallFilesKeepTheRate) {
  ProgressMeter meter(20000, 2000000, 0);
  for (uint64_t ms = 1; ms <= 8000; ++ms) meter.Update(ms, ms * 100, ms);  // 100000 B/s
  EXPECT_EQ(meter.Line(), "8000/20000 files, 781 KB/1.91 MB, 97.7 KB/s, 0:12 left");
}

TEST(ProgressMeterTest, UnknownTotalsAreLeftOut) {
  ProgressMeter meter(0, 0, 0);
  meter.Update(1, 1536, 1000);
  EXPECT_EQ(meter.Line(), "1 file, 1.50 KB, 1.50 KB/s");
  ProgressMeter one(1, 0, 0);
  EXPECT_EQ(one.Line(), "0/1 file, 0 B");
}

TEST(ProgressMeterTest, DrawsAtMostEveryPeriodAndAlwaysTheLastFile) {
  ProgressMeter meter(3, 300, 0);
  EXPECT_TRUE(meter.Due(0));
  EXPECT_FALSE(meter.Due(100));
  EXPECT_TRUE(meter.Due(200));
  meter.Update(3, 300, 250);
  EXPECT_TRUE(meter.Due(250));
  EXPECT_TRUE(meter.Due(251));
}

TEST(ProgressMeterTest, SizesAndDurations) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.00 KB"}, Case{1536, "1.50 KB"},
        Case{180355072, "172 MB"}, Case{5ull << 30, "5.00 GB"}}) {
    EXPECT_EQ(ByteText(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(DurationText(0), "0:00");
  EXPECT_EQ(DurationText(14), "0:14");
  EXPECT_EQ(DurationText(723), "12:03");
  EXPECT_EQ(DurationText(3723), "1:02:03");
}

}  // namespace
}  // namespace cli

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cli {
namespace {

std::string ReadBack(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  return out;
}

TEST(ProgressLineTest, DrawsOnATerminalAtMostEveryPeriodAndClearsAtTheEnd) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  uint64_t now = 0;
  {
    platform::LinePrinter printer(f, true, 200);
    ProgressLine line(
        printer, [&now] { return now; }, "hashing: ", 3, 3072);
    now = 50;
    line.Add(1, 1024);  // too soon after the first drawing: not drawn
    now = 1000;
    line.Add(1, 1024);
    now = 1100;
    line.Add(1, 1024);  // the last file: drawn however soon
  }
  const std::string out = ReadBack(f);
  std::fclose(f);
  EXPECT_NE(out.find("hashing: 0/3 files, 0 B/3.00 KB"), std::string::npos) << out;
  EXPECT_EQ(out.find("1/3 files"), std::string::npos) << out;
  EXPECT_NE(out.find("hashing: 2/3 files, 2.00 KB/3.00 KB, 2.00 KB/s, 0:01 left"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("hashing: 3/3 files, 3.00 KB/3.00 KB"), std::string::npos) << out;
  // Taken away at the end: the terminal is left with an empty line.
  EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K") << out;
}

TEST(ProgressLineTest, WritesNothingOffATerminal) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    platform::LinePrinter printer(f, false, 200);
    uint64_t now = 0;
    ProgressLine line(
        printer, [&now] { return now; }, "hashing: ", 2, 10);
    now = 1000;
    line.Add(2, 10);
  }
  EXPECT_EQ(ReadBack(f), "");
  std::fclose(f);
}

}  // namespace
}  // namespace cli

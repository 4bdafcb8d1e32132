#include "shell/log_file.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "testing/temp_dir.h"
#include "testing/utf16_text.h"

namespace shell {
namespace {

using testing_util::FromUtf16Le;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState();
    App().LauncherDir = dir_.ProgramDir();
  }
  void TearDown() override { ResetAppState(); }
  testing_util::TempDir dir_;
};

TEST_F(LogFileTest, LinesAreUtf16WithTimeStampAndCrLf) {
  WriteLogFile("Битое имя файла x пропущено");
  WriteLogFile("two\r\nlines");
  std::string bytes = dir_.ReadFile("launcher.log");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE");  // no byte-order mark
  std::string text = FromUtf16Le(bytes);
  size_t first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos);
  std::string first = text.substr(0, first_end);
  EXPECT_TRUE(first.ends_with(" Битое имя файла x пропущено")) << first;
  // Both sizes count UTF-8 bytes, so the message cancels out and more than 8 bytes must remain for
  // the stamp.
  EXPECT_GT(first.size(),
            std::string(" Битое имя файла x пропущено").size() + 8);  // a stamp before
  // The second message's own line break: the stamp only on its first line.
  std::string rest = text.substr(first_end + 2);
  EXPECT_TRUE(rest.ends_with(" two\r\nlines\r\n")) << rest;
  EXPECT_EQ(text.substr(0, 8), rest.substr(0, 8));  // both lines start with a date
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        WriteLogFile("thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
    });
  }
  for (auto& th : threads) th.join();
  std::string text = FromUtf16Le(dir_.ReadFile("launcher.log"));
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // The message starts with "thread" itself, so the leading space requires a stamp before it. A
    // torn line would fail here, at the ending, or in the total of 4 * 150 = 600.
    EXPECT_NE(line.find(" thread "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" end")) << line;
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST_F(LogFileTest, UnwritableLogRaisesButTheExceptionHandlerSwallowsIt) {
  App().LauncherDir = dir_.ProgramDir() + "missing\\folder\\";
  EXPECT_THROW(WriteLogFile("x"), platform::Error);
  // With DebugLog off the handler would not try to write, and the next check would pass without
  // meeting the failure.
  App().DebugLog = true;
  EXPECT_NO_THROW(HandleApplicationException(std::string("boom")));
}

TEST_F(LogFileTest, ExceptionHandlerWritesOnlyInDebug) {
  HandleApplicationException(std::string("quiet"));
  EXPECT_FALSE(platform::FileExists(dir_.ProgramDir() + "launcher.log"));
  App().DebugLog = true;
  HandleApplicationException(std::string("loud"));
  EXPECT_TRUE(FromUtf16Le(dir_.ReadFile("launcher.log")).ends_with(" loud\r\n"));
}

}  // namespace
}  // namespace shell

#include "pck/entry_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pck/entry_codec_test_helper.h"
#include "pck/test_archive_builder.h"
#include "pck/whole_inflate.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/engine_reporter.h"

namespace pck {
namespace {

using pck_test::Compressible;
using pck_test::Incompressible;
using pck_test::Zlib;

fileTableEntry Entry(uint64_t offset, uint32_t size, uint32_t stored) {
  fileTableEntry e;
  e.fileDataOffset = offset;
  e.fileDataDecompressedSize = size;
  e.fileDataCompressedSize = stored;
  return e;
}

class EntryCodecTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWholeInflateLimitForTesting(uint64_t{64} << 20);
    SetStepHookForTesting(nullptr);
    SetWatchdogPeriodForTesting(std::chrono::milliseconds(7000));
  }
  // An archive file holding `data` at offset 12.
  std::string Archive(const std::string& data) {
    testing_util::WriteFileAt(path_, std::string(12, 'H') + data + "TAIL");
    return path_;
  }

  testing_util::TempDir dir_;
  std::string path_ = dir_.Child("e.pck");
};

TEST_F(EntryCodecTest, ExtractsRawCompressedAndEmptyEntries) {
  const std::string big = pck_test::Repetitive(1 << 20);  // many steps, from a small stored stream
  const std::string z = Zlib(big, 9);
  ASSERT_LT(z.size(), 65535u);
  const std::string raw = Incompressible(70000);
  TPckStream f(Archive(z + raw), platform::OpenMode::kReadShared);
  struct Case {
    const char* name;
    fileTableEntry e;
    std::string expected;
  };
  const Case cases[] = {
      {"compressed, stored below one block", Entry(12, big.size(), z.size()), big},
      {"raw", Entry(12 + z.size(), raw.size(), raw.size()), raw},
      {"raw with a larger stored size", Entry(12 + z.size(), 10, 20), raw.substr(0, 10)},
      // Size 0 never touches the archive, whatever its offset says.
      {"empty", Entry(0xFFFFFFFFFFull, 0, 5), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream m("old contents");
    ASSERT_TRUE(ExtractEntry(f, c.e, m));
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.data() == c.expected, true);
    Md5Digest d;
    ASSERT_TRUE(EntryMD5(f, c.e, d));
    EXPECT_EQ(d, Md5Of(c.expected));
    EXPECT_EQ(EntryMD5Hex(f, c.e), Md5Hex(Md5Of(c.expected)));
  }
}

TEST_F(EntryCodecTest, BadEntriesFailWithoutCrashing) {
  const std::string text = Compressible(200000);
  std::string z = Zlib(text);
  std::string bad = z;
  bad[bad.size() / 2] ^= 0x40;
  TPckStream f(Archive(z + bad), platform::OpenMode::kReadShared);
  const int64_t size = f.Size();
  struct Case {
    const char* name;
    fileTableEntry e;
  };
  const Case cases[] = {
      {"corrupted stream", Entry(12 + z.size(), text.size(), bad.size())},
      {"longer than recorded", Entry(12, text.size() - 1, z.size())},
      {"raw past the end", Entry(size - 3, 10, 10)},
      {"offset far past the end", Entry(0xFFFFFFFFFFFFull, 10, 5)},
      {"offset beyond 63 bits", Entry(0xFFFFFFFFFFFFFFFFull, 10, 5)},
      {"not zlib at all", Entry(0, 100, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream m;
    EXPECT_FALSE(ExtractEntry(f, c.e, m));
    EXPECT_EQ(m.Position(), 0);
    Md5Digest d;
    EXPECT_FALSE(EntryMD5(f, c.e, d));
    EXPECT_EQ(EntryMD5Hex(f, c.e), "");
  }
  // Stored bytes that run past the end of the archive before the stream ends.
  {
    const std::string cut_path = dir_.Child("cut.pck");
    testing_util::WriteFileAt(cut_path, std::string(12, 'H') + z.substr(0, z.size() / 2));
    TPckStream cut(cut_path, platform::OpenMode::kReadShared);
    MemoryStream m;
    EXPECT_FALSE(ExtractEntry(cut, Entry(12, text.size(), z.size()), m));
  }
  // A stream cut short stops where the data end, like a stream reader does.
  MemoryStream m;
  ASSERT_TRUE(ExtractEntry(f, Entry(12, text.size(), z.size() / 2), m));
  EXPECT_LT(m.Size(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(m.data(), text.substr(0, m.data().size()));
}

// What one way of expanding gave: the bytes and count, or the error, and how many watched steps
// it took.
struct Outcome {
  bool ok = false;
  std::string bytes;
  uint64_t count = 0;
  std::string error;
  int steps = 0;
};

Outcome Expand(TPckStream& f, const fileTableEntry& e) {
  auto steps = std::make_shared<std::atomic<int>>(0);
  SetStepHookForTesting([steps](const std::atomic<bool>&) { ++*steps; });
  Outcome out;
  MemoryStream m;
  try {
    out.count = WriteEntryTo(f, e, m);
    out.ok = true;
  } catch (const platform::Error& ex) {
    out.error = ex.what();
  }
  out.bytes = m.data();
  out.steps = *steps;
  SetStepHookForTesting(nullptr);
  return out;
}

// Whole-buffer inflation and the zlib stream give the same bytes, counts and errors for sound,
// damaged, cut and mis-sized entries; sound entries of known size take the fast path.
TEST_F(EntryCodecTest, WholeAndStreamedInflationAgree) {
  const std::string text = Compressible(1 << 20, 3);  // several streamed steps
  const std::string z = Zlib(text);
  std::string flipped = z;
  flipped[flipped.size() / 2] ^= 0x40;
  std::string bad_check = z;
  bad_check.back() ^= 0x01;  // adler-32 of the data no longer matches
  std::string bad_header = z;
  bad_header[1] ^= 0x01;  // header check bits
  const std::string small = Compressible(5000, 4);
  const std::string zs = Zlib(small, 9);
  // Layout: z, flipped, bad_check, bad_header, zs, then z cut short at the end of the file.
  std::vector<std::string> parts = {z,          flipped, bad_check,
                                    bad_header, zs,      z.substr(0, z.size() / 3)};
  std::vector<uint64_t> at;
  std::string data;
  for (const std::string& p : parts) {
    at.push_back(12 + data.size());
    data += p;
  }
  testing_util::WriteFileAt(path_, std::string(12, 'H') + data);
  TPckStream f(path_, platform::OpenMode::kReadShared);
  const uint32_t n = static_cast<uint32_t>(text.size());
  const uint32_t zn = static_cast<uint32_t>(z.size());
  struct Case {
    const char* name;
    fileTableEntry e;
    bool sound;  // expands to exactly its recorded size
  };
  const Case cases[] = {
      {"sound", Entry(at[0], n, zn), true},
      {"sound, small, one block", Entry(at[4], small.size(), zs.size()), true},
      {"stored length covers the next entry too", Entry(at[0], n, zn + 100), true},
      {"recorded size too large (stream ends first)", Entry(at[0], n + 1, zn), false},
      {"recorded size too small", Entry(at[0], n - 1, zn), false},
      {"stored length cut short", Entry(at[0], n, zn / 2), false},
      {"corrupted in the middle", Entry(at[1], n, zn), false},
      {"wrong checksum", Entry(at[2], n, zn), false},
      {"wrong header", Entry(at[3], n, zn), false},
      {"archive ends inside the data", Entry(at[5], n, zn), false},
      {"not zlib at all", Entry(0, 100, 12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetWholeInflateLimitForTesting(0);
    const Outcome streamed = Expand(f, c.e);
    SetWholeInflateLimitForTesting(uint64_t{64} << 20);
    const Outcome whole = Expand(f, c.e);
    EXPECT_EQ(whole.ok, streamed.ok);
    EXPECT_EQ(whole.error, streamed.error);
    EXPECT_EQ(whole.count, streamed.count);
    EXPECT_TRUE(whole.bytes == streamed.bytes);
    if (c.sound) {
      EXPECT_TRUE(whole.ok);
      EXPECT_EQ(whole.count, c.e.fileDataDecompressedSize);
      // One watched step when the whole-buffer inflater is built in.
      if (WholeInflateBuiltIn()) {
        EXPECT_EQ(whole.steps, 1);
      }
    }
  }
  EXPECT_TRUE(Expand(f, Entry(at[0], n, zn)).bytes == text);
  SetWholeInflateLimitForTesting(0);
  EXPECT_GT(Expand(f, Entry(at[0], n, zn)).steps, 1);  // streamed: a step per batch of blocks
}

// The memory of whole-buffer inflation is shared by all threads: what does not fit now is
// refused (and streamed instead), kept buffers make room for new ones, and what is given back is
// handed out again.
TEST(WholeBufferTest, SharesOneBudget) {
  const size_t half = static_cast<size_t>(kWholeBufferBudget / 2);
  uint8_t* first_data = nullptr;
  {
    WholeBuffer first(half + 1);
    ASSERT_TRUE(first.held());
    first_data = first.data();
    first.data()[half] = 1;  // the whole size is there
    WholeBuffer second(half);
    EXPECT_FALSE(second.held());
    WholeBuffer third(half - (size_t{64} << 10));
    EXPECT_TRUE(third.held());
  }
  {
    WholeBuffer again(half + 1);  // the same buffer, kept
    ASSERT_TRUE(again.held());
    EXPECT_EQ(again.data(), first_data);
  }
  // Both kept buffers give way to one that needs the whole budget.
  WholeBuffer all(static_cast<size_t>(kWholeBufferBudget));
  EXPECT_TRUE(all.held());
  EXPECT_FALSE(WholeBuffer(1).held());
  EXPECT_FALSE(WholeBuffer(static_cast<size_t>(kWholeBufferBudget) + 1).held());
}

TEST_F(EntryCodecTest, EntriesAcrossAndPastTheBoundary) {
  const std::string text = Compressible(300000, 5);
  const std::string z = Zlib(text);
  {
    auto pck = platform::FileStream::Open(path_, platform::OpenMode::kCreate);
    pck->SetSize(PKX_BOUNDARY - 10);
  }
  {
    TPckStream w(path_, platform::OpenMode::kReadWriteExclusive);
    w.Seek(PKX_BOUNDARY - 10);
    w.WriteBuffer(z.data(), static_cast<int64_t>(z.size()));  // crosses: 10 bytes in the .pck
    w.WriteBuffer(z.data(), static_cast<int64_t>(z.size()));  // wholly in the .pkx
    w.WriteBuffer("\x02\0\x02\0", 4);
  }
  TPckStream f(path_, platform::OpenMode::kReadShared);
  ASSERT_NE(f.PkxFile(), nullptr);
  for (int64_t at : {PKX_BOUNDARY - 10, PKX_BOUNDARY - 10 + static_cast<int64_t>(z.size())}) {
    SCOPED_TRACE(at);
    MemoryStream m;
    ASSERT_TRUE(ExtractEntry(f, Entry(at, text.size(), z.size()), m));
    EXPECT_TRUE(m.data() == text);
  }
}

TEST_F(EntryCodecTest, ExpandToStreamAndUnzippedSize) {
  const std::string text = Compressible(150000, 9);
  const std::string z = Zlib(text);
  {
    MemoryStream src(z + "trailing bytes");
    MemoryStream dst;
    EXPECT_EQ(ExpandToStream(src, dst, 0), 0u);  // a count of 0 does nothing
    EXPECT_EQ(dst.Size(), 0);
    EXPECT_EQ(ExpandToStream(src, dst, src.Size()), text.size());
    EXPECT_TRUE(dst.data() == text);
    EXPECT_EQ(src.Position(), static_cast<int64_t>(z.size()));  // just past the stream
  }
  {
    const std::string cut = z.substr(0, z.size() - 5);
    ViewStream src(cut);
    MemoryStream dst;
    EXPECT_THROW(ExpandToStream(src, dst, 100), platform::Error);  // truncated
    ViewStream src2(z);
    EXPECT_THROW(ExpandToStream(src2, dst, 100, 1000), platform::Error);  // over the limit
  }
  struct Case {
    const char* name;
    std::string bytes;
    int64_t start;
    uint64_t expected;
  };
  const Case cases[] = {
      {"zlib", z, 0, text.size()},
      {"zlib after a prefix", "abc" + z, 3, text.size()},
      {"not zlib", "definitely not a zlib stream", 4, 0},
      {"empty", "", 0, 0},
      {"truncated", z.substr(0, 100), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream m(c.bytes);
    m.Seek(c.start);
    EXPECT_EQ(GetUnzippedSize(m), c.expected);
    EXPECT_EQ(m.Position(), c.start);
  }
}

// A step that hangs: the question is asked through the ui port; No keeps waiting, Yes gives up.
// Both ways of inflating (whole, and streamed through zlib) run their steps under the watchdog.
class WatchdogTest : public EntryCodecTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  void SetUp() override { SetWholeInflateLimitForTesting(GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(WholeAndStreamed, WatchdogTest,
                         ::testing::Values(uint64_t{64} << 20, uint64_t{0}));

TEST_P(WatchdogTest, AsksAndGivesUp) {
  testing_util::RecordingUi ui;
  const std::string text = Compressible(100000);
  const std::string z = Zlib(text);
  TPckStream f(Archive(z), platform::OpenMode::kReadShared);
  SetWatchdogPeriodForTesting(std::chrono::milliseconds(20));
  auto step_ended = std::make_shared<std::atomic<bool>>(false);
  SetStepHookForTesting([step_ended](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The step was given up; it goes on using its buffers after the caller has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    *step_ended = true;
  });
  ui.confirm_answers = {false, false, true};
  const HungStepQuestion ask = AskThrough(update::LauncherReporter());
  MemoryStream m;
  try {
    WriteEntryTo(f, Entry(12, text.size(), z.size()), m, ask);
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_STREQ(e.what(), "Decompress error with timeout");
  }
  ASSERT_EQ(ui.questions.size(), 3u);
  EXPECT_EQ(ui.questions[0].text,
            "Seems like thread with unpacking file has been hanged, skip this file?");
  EXPECT_EQ(ui.questions[0].buttons, shell::ConfirmButtons::kYesNo);
  EXPECT_FALSE(*step_ended);
  ui.confirm_answers = {true};
  EXPECT_FALSE(ExtractEntry(f, Entry(12, text.size(), z.size()), m, ask));
  SetStepHookForTesting(nullptr);
  for (int i = 0; i < 2000 && !*step_ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(*step_ended);
  // Workers freed by abandoned steps serve later expansions.
  EXPECT_TRUE(ExtractEntry(f, Entry(12, text.size(), z.size()), m));
  EXPECT_TRUE(m.data() == text);
}

// A caller's own question replaces the one through the ui port.
TEST_P(WatchdogTest, AsksTheCallersQuestion) {
  testing_util::RecordingUi ui;
  const std::string text = Compressible(100000);
  const std::string z = Zlib(text);
  TPckStream f(Archive(z), platform::OpenMode::kReadShared);
  SetWatchdogPeriodForTesting(std::chrono::milliseconds(10));
  SetStepHookForTesting([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int asked = 0;
  const HungStepQuestion skip = [&asked] { return ++asked >= 2; };
  MemoryStream m;
  EXPECT_FALSE(ExtractEntry(f, Entry(12, text.size(), z.size()), m, skip));
  Md5Digest digest;
  EXPECT_FALSE(EntryMD5(f, Entry(12, text.size(), z.size()), digest, skip));
  SetStepHookForTesting(nullptr);
  EXPECT_EQ(asked, 3);  // No then Yes for the first entry, Yes at once for the second
  EXPECT_TRUE(ui.questions.empty());
}

TEST_P(WatchdogTest, NoKeepsWaitingForSlowStep) {
  testing_util::RecordingUi ui;
  const std::string text = Compressible(100000);
  const std::string z = Zlib(text);
  TPckStream f(Archive(z), platform::OpenMode::kReadShared);
  SetWatchdogPeriodForTesting(std::chrono::milliseconds(10));
  auto release = std::make_shared<std::atomic<bool>>(false);
  SetStepHookForTesting([release](const std::atomic<bool>&) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ui.default_confirm = false;
  std::thread releaser([release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    *release = true;
  });
  MemoryStream m;
  EXPECT_TRUE(
      ExtractEntry(f, Entry(12, text.size(), z.size()), m, AskThrough(update::LauncherReporter())));
  releaser.join();
  EXPECT_TRUE(m.data() == text);
  EXPECT_GE(ui.questions.size(), 1u);
}

}  // namespace
}  // namespace pck

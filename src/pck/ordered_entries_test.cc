#include "pck/ordered_entries.h"
#include "pck/engine_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pck/entry_codec.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "testing/temp_dir.h"

namespace pck {
namespace {

EntryOutcome Digest(TPckStream& f, const fileTableEntry& e) {
  // A few entries take long, so that later ones finish first.
  if (e.fileDataDecompressedSize % 7 == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Md5Digest d;
  if (!EntryMD5(f, e, d)) return EntryOutcome{false, "unreadable"};
  return EntryOutcome{true, Md5Hex(d)};
}

// Digests of an archive's entries, some of them damaged, with entries finishing out of order:
// every worker count hands on the same outcomes, each once, in table order.
class OrderedEntriesTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetEngineState(); }  // the table read of the archive
};

TEST_F(OrderedEntriesTest, OutcomesComeInTableOrderWhateverTheWorkers) {
  testing_util::TempDir dir;
  pck_test::ArchiveBuilder b;
  constexpr int kEntries = 400;  // more than may wait to be handed on at once
  std::vector<std::pair<uint64_t, uint32_t>> damage;
  for (int i = 0; i < kEntries; ++i) {
    const auto& e = b.AddFile(
        "d\\f" + std::to_string(i) + ".txt",
        pck_test::Compressible(1000 + static_cast<size_t>(i) * 37, static_cast<uint32_t>(i)));
    if (i % 31 == 0) damage.emplace_back(e.offset, e.stored);
  }
  std::string bytes = b.Build();
  for (auto [offset, stored] : damage) bytes[offset + stored / 2] ^= 0x55;
  const std::string path = dir.Child("a.pck");
  testing_util::WriteFileAt(path, bytes);
  atableentry table;
  ASSERT_TRUE(ReadFileTable(path, table, std::nullopt));
  ASSERT_EQ(table.size(), static_cast<size_t>(kEntries));

  std::vector<std::vector<std::pair<size_t, EntryOutcome>>> runs;
  for (int workers : {1, 2, 5}) {
    SCOPED_TRACE(workers);
    std::vector<std::pair<size_t, EntryOutcome>> got;
    ForEachEntryInOrder(path, table, workers, Digest,
                        [&](size_t i, EntryOutcome& o) { got.emplace_back(i, o); });
    ASSERT_EQ(got.size(), table.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].first, i);
    runs.push_back(std::move(got));
  }
  int failed = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    failed += runs[0][i].second.ok ? 0 : 1;
    for (size_t r = 1; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r][i].second.ok, runs[0][i].second.ok);
      EXPECT_EQ(runs[r][i].second.text, runs[0][i].second.text);
    }
  }
  EXPECT_EQ(failed, static_cast<int>(damage.size()));
}

// An archive that cannot be opened, or work that raises, gives failed outcomes with the reason,
// for every entry and in order; nothing escapes.
TEST_F(OrderedEntriesTest, ErrorsBecomeFailedOutcomes) {
  testing_util::TempDir dir;
  atableentry table(3);
  for (int workers : {1, 2}) {
    std::vector<EntryOutcome> got;
    ForEachEntryInOrder(dir.Child("missing.pck"), table, workers, Digest,
                        [&](size_t, EntryOutcome& o) { got.push_back(o); });
    ASSERT_EQ(got.size(), 3u);
    for (const EntryOutcome& o : got) {
      EXPECT_FALSE(o.ok);
      EXPECT_FALSE(o.text.empty());
    }
  }
  testing_util::WriteFileAt(dir.Child("a.pck"), std::string(100, 'x'));
  std::vector<std::string> texts;
  ForEachEntryInOrder(
      dir.Child("a.pck"), table, 2,
      [](TPckStream&, const fileTableEntry&) -> EntryOutcome { throw std::runtime_error("boom"); },
      [&](size_t, EntryOutcome& o) { texts.push_back(o.ok ? "ok" : o.text); });
  EXPECT_EQ(texts, (std::vector<std::string>{"boom", "boom", "boom"}));
}

}  // namespace
}  // namespace pck

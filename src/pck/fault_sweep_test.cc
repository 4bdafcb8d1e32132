// Every archive operation that writes, failed or crashed at each of its file operations in turn:
// afterwards the normal open path finds every entry with its old or its new content, never lost
// and never garbage.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pck/archive_ops.h"
#include "pck/archive_replace.h"
#include "pck/engine_state.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/table_reader.h"
#include "pck/table_writer.h"
#include "pck/test_archive_builder.h"
#include "platform/file_ops.h"
#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/engine_reporter.h"

namespace pck {
namespace {

using platform::FaultKind;
using Files = std::map<std::string, std::string>;
using pck_test::Compressible;
using pck_test::Incompressible;

constexpr FaultKind kKinds[] = {FaultKind::kFail, FaultKind::kCrash};

ProtectKeyRec Key5() {
  ProtectKeyRec r;
  r.Level = 5;
  r.Key1 = 0x11110005;
  r.Key2 = 0x22220005;
  r.OffsetKey = 0x33330005;
  r.TailSize = 300;
  return r;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    shell::ResetAppState();
  }
  void TearDown() override {
    pck::ResetEngineState();  // keys, protection and the last table read
    platform::ClearInjectedFaults();
    shell::ResetAppState();
  }

  // A 2.2 archive with gaps between its entries.
  void MakeArchive() {
    pck_test::ArchiveBuilder b;
    b.AddGap(100);
    for (const auto& [name, data] : files_) {
      b.AddFile(name, data);
      b.AddGap(100);
    }
    platform::DeleteFile(pkx_);
    testing_util::WriteFileAt(pck_, b.Build());
  }

  // The same entries with the table past the .pkx boundary (sparse space between).
  void MakeSpanningArchive() {
    MakeArchive();
    atableentry t;
    NameDictionary d;
    uint32_t k1, k2;
    TrailerBytes trailer;
    ASSERT_TRUE(ReadFileTable(pck_, t, d, k1, k2, trailer, std::nullopt));
    platform::FileStream::Open(pck_, platform::OpenMode::kReadWriteExclusive)
        ->SetSize(PKX_BOUNDARY);
    TPckStream f(pck_, platform::OpenMode::kReadWriteExclusive);
    uint64_t table_offset = PKX_BOUNDARY + 100;
    ASSERT_TRUE(WriteFileTable(f, t, table_offset, k1, k2, std::nullopt, {}))
        << Engine().LastPckError;
  }

  // The normal open path after a fault, as the launcher's start and pcktool take it: opening
  // finishes a cut-off replace; a side file beside a table that reads is stale and goes, one
  // beside a table that does not read is put back. Then every entry, read with whichever of
  // `keys` reads the table (a test failure when none does).
  Files Reopen(const std::vector<std::optional<ProtectKeyRec>>& keys) {
    { TPckStream open(pck_, platform::OpenMode::kReadShared); }
    const std::string side = SideFilePath(pck_);
    const auto reads = [&]() -> const std::optional<ProtectKeyRec>* {
      for (const auto& key : keys) {
        atableentry t;
        if (ReadFileTable(pck_, t, key)) return &key;
      }
      return nullptr;
    };
    if (platform::FileExists(side)) {
      if (reads() == nullptr) {
        EXPECT_TRUE(RestoreFileTable(pck_, side));
      }
      platform::DeleteFile(side);
    }
    const std::optional<ProtectKeyRec>* key = reads();
    if (key == nullptr) {
      ADD_FAILURE() << "the table does not read: " << Engine().LastPckError;
      return {};
    }
    Files out;
    atableentry t;
    EXPECT_TRUE(ReadFileTable(pck_, t, *key));
    TPckStream f(pck_, platform::OpenMode::kReadShared);
    for (const fileTableEntry& e : t) {
      MemoryStream m;
      EXPECT_TRUE(ExtractEntry(f, e, m)) << e.PathUtf8();
      out[e.PathUtf8()] = m.data();
    }
    return out;
  }

  // Every entry of `got` holds its content of `before` or of `after`; none of `before` is lost.
  static void ExpectKeptOrNew(const Files& got, const Files& before, const Files& after) {
    for (const auto& [name, data] : got) {
      const auto old = before.find(name);
      const auto now = after.find(name);
      EXPECT_TRUE((old != before.end() && old->second == data) ||
                  (now != after.end() && now->second == data))
          << name << " holds neither its old nor its new content";
    }
    for (const auto& [name, data] : before) EXPECT_EQ(got.count(name), 1u) << name << " was lost";
  }

  // Runs `setup` and `run` with a fault at every operation of `run`, for both kinds and every
  // loss, and calls `check` after each. Stops at the first case that fails a check.
  template <typename Setup, typename Run, typename Check>
  void Sweep(Setup setup, Run run, Check check) {
    for (FaultKind kind : kKinds) {
      const int64_t runs = platform::SweepFaults(kind, setup, run, [&](const std::string& trace) {
        SCOPED_TRACE(trace);
        // Armed but never reached, the seam spares the check the disk's real syncs.
        platform::InjectFaultAt(INT64_MAX, FaultKind::kFail);
        check();
        platform::ClearInjectedFaults();
        return !HasFailure();
      });
      EXPECT_GT(runs, 3);  // the operation did touch the files
      if (HasFailure()) return;
    }
  }

  testing_util::TempDir dir_;
  testing_util::RecordingUi ui_;
  std::string pck_ = dir_.Child("element/arch.pck");
  std::string pkx_ = dir_.Child("element/arch.pkx");
  const Files files_ = {{"a\\text.txt", Compressible(40000)},
                        {"a\\noise.bin", Incompressible(30000)},
                        {"empty", ""},
                        {"b\\c\\d.txt", Compressible(200, 4)}};
};

TEST_F(FaultSweepTest, Compaction) {
  for (bool spanning : {false, true}) {
    SCOPED_TRACE(spanning ? "spanning a .pkx" : "one file");
    Sweep([&] { spanning ? MakeSpanningArchive() : MakeArchive(); },
          [&] { DefragPCK(pck_, std::nullopt, update::LauncherReporter()); },
          [&] {
            EXPECT_EQ(Reopen({std::nullopt}), files_);
            // The next compaction clears whatever the cut-off one left.
            ASSERT_TRUE(DefragPCK(pck_, std::nullopt, update::LauncherReporter()))
                << Engine().LastPckError;
            EXPECT_EQ(Reopen({std::nullopt}), files_);
            for (const char* left :
                 {".pkx", "-defrag.pck", "-defrag.pkx", "-defrag.swap", "-defrag.swap.tmp"}) {
              EXPECT_FALSE(platform::FileExists(left[0] == '.' ? pkx_ : pck_ + left)) << left;
            }
          });
  }
}

TEST_F(FaultSweepTest, Rekey) {
  Sweep([&] { MakeArchive(); },
        [&] {
          try {
            RekeyArchiveWith(pck_, std::nullopt, Key5(), "pw");
          } catch (const std::exception&) {
          }
        },
        [&] {
          EXPECT_EQ(Reopen({std::nullopt, Key5()}), files_);
        });
}

TEST_F(FaultSweepTest, AddFiles) {
  const std::string src = dir_.Child("src");
  testing_util::WriteFileAt(src + "/big.bin", Incompressible(70000, 3));
  testing_util::WriteFileAt(src + "/new.txt", Compressible(30000, 2));
  Files after = files_;
  after["a\\noise.bin"] = Incompressible(70000, 3);
  after["new.txt"] = Compressible(30000, 2);
  Sweep([&] { MakeArchive(); },
        [&] {
          AddFilesWith(pck_, src, {"big.bin", "new.txt"}, {"a\\noise.bin", ""}, std::nullopt,
                       nullptr, update::LauncherReporter());
        },
        [&] { ExpectKeptOrNew(Reopen({std::nullopt}), files_, after); });
}

// Saving the side file never changes the archive, and a side file that exists after a fault is
// whole: it puts the table back.
TEST_F(FaultSweepTest, SideFileSave) {
  const std::string side = SideFilePath(pck_);
  std::string original;
  uint64_t table_offset = 0;
  uint32_t recorded = 0;
  Sweep(
      [&] {
        platform::DeleteFile(side);
        MakeArchive();
        original = testing_util::ReadFileAt(pck_);
        atableentry t;
        ASSERT_TRUE(ReadFileTable(pck_, t, std::nullopt));
        table_offset = Engine().LastTableOffset;
        recorded = Engine().HeaderArchiveSize;
      },
      [&] {
        try {
          SaveFileTable(side, pck_, recorded, table_offset);
        } catch (const std::exception&) {
        }
      },
      [&] {
        ASSERT_TRUE(testing_util::ReadFileAt(pck_) == original);
        if (!platform::FileExists(side)) return;
        platform::FileStream::Open(pck_, platform::OpenMode::kReadWriteExclusive)
            ->SetSize(static_cast<int64_t>(table_offset) + 7);
        ASSERT_TRUE(RestoreFileTable(pck_, side));
        EXPECT_TRUE(testing_util::ReadFileAt(pck_) == original);
      });
}

// Putting a side file back, cut off anywhere: the next open puts it back again and the archive is
// exactly as it was.
TEST_F(FaultSweepTest, SideFileRestore) {
  const std::string side = SideFilePath(pck_);
  std::string original;
  Sweep(
      [&] {
        MakeArchive();
        original = testing_util::ReadFileAt(pck_);
        atableentry t;
        ASSERT_TRUE(ReadFileTable(pck_, t, std::nullopt));
        ASSERT_TRUE(
            SaveFileTable(side, pck_, Engine().HeaderArchiveSize, Engine().LastTableOffset));
        // What a table write cut off by a kill leaves: the table gone, new data after it.
        TPckStream f(pck_, platform::OpenMode::kReadWriteExclusive);
        f.SetSize(static_cast<int64_t>(Engine().LastTableOffset));
        f.Seek(static_cast<int64_t>(Engine().LastTableOffset));
        f.WriteBuffer("half-written data", 17);
      },
      [&] {
        try {
          RestoreFileTable(pck_, side);
        } catch (const std::exception&) {
        }
      },
      [&] {
        EXPECT_EQ(Reopen({std::nullopt}), files_);
        EXPECT_TRUE(testing_util::ReadFileAt(pck_) == original);
        EXPECT_FALSE(platform::FileExists(side));
      });
}

}  // namespace
}  // namespace pck

// The prepare step of a patch, as a transfer pool's worker runs it on a fetched patch.
#include "check/prepared_patch.h"

#include <gtest/gtest.h>

#include <random>

#include "pck/engine_state.h"
#include "pck/format.h"
#include "pck/table_reader.h"
#include "pck/test_archive_builder.h"
#include "pck/zlib_util.h"
#include "platform/file_ops.h"
#include "platform/path.h"
#include "testing/temp_dir.h"
#include "update/delta_patch.h"
#include "update/md5.h"

namespace verify {
namespace {

// Half random bytes, half text: it compresses, and a patch of a small edit of it is small.
std::string Mixed(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s = pck_test::Compressible(n, seed);
  for (size_t i = 0; i < n / 2; ++i) s[i] = static_cast<char>(gen());
  return s;
}

std::string Edited(std::string s, uint32_t seed) {
  std::mt19937 gen(seed);
  for (int r = 0; r < 40; ++r) s[gen() % s.size()] = static_cast<char>(gen());
  return s;
}

class PreparedPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pck::ResetEngineState();
    patch_body_ = update::MakePatch(base_, target_).value();
    patch_.path = "patches/2/x";
    patch_.size = patch_body_.size();
    out_ = dir_.path() + "\\incoming\\out.part";
    body_file_ = dir_.path() + "\\incoming\\patch.body";
    loose_.path = dir_.path() + "\\element\\data.bin";
    dir_.WriteFile("element/data.bin", base_);
  }
  void TearDown() override { pck::ResetEngineState(); }

  // The base as the only entry of an archive, and where it lies.
  PatchBase EntryBase(const std::string& content) {
    pck_test::ArchiveBuilder b;
    b.AddFile("models\\big.ski", content);
    dir_.WriteFile("element/models.pck", b.Build());
    PatchBase base;
    base.loose = false;
    base.path = dir_.path() + "\\element\\models.pck";
    pck::atableentry table;
    EXPECT_TRUE(pck::ReadFileTable(base.path, table, std::nullopt));
    if (!table.empty()) base.entry = table[0];
    return base;
  }

  // Runs the step on `body` (in memory, or in the body file when `in_file`) for `base`.
  PreparedPatch Prepare(
      const PatchBase& base, const std::string& body, bool in_file = false,
      const std::function<bool()>& stopping = [] { return false; }) {
    net::FetchResult r;
    r.ok = true;
    if (in_file) {
      dir_.WriteFile("incoming/patch.body", body);
      r.in_file = true;
    } else {
      r.body = body;
    }
    PreparedPatch prepared;
    PreparePatch(r, patch_, body_file_, base, out_, update::Md5Hex(target_), prepared, stopping);
    EXPECT_TRUE(r.body.empty());  // the pool no longer holds it
    return prepared;
  }

  testing_util::TempDir dir_;
  const std::string base_ = Mixed(300000, 1);
  std::string target_ = Edited(base_, 2);
  std::string patch_body_, out_, body_file_;
  update::PatchEntry patch_;
  PatchBase loose_;
};

// A loose file's patch gives its copy, on the disk under the incoming name; an entry's gives its
// bytes packed for the archive. The patch's body file goes either way.
TEST_F(PreparedPatchTest, APatchGivesTheListedFileReadyToStore) {
  PreparedPatch loose = Prepare(loose_, patch_body_, true);
  EXPECT_TRUE(loose.done) << loose.error;
  EXPECT_EQ(platform::ReadWholeFile(out_), target_);
  EXPECT_FALSE(platform::FileExists(body_file_));
  EXPECT_EQ(platform::ReadWholeFile(loose_.path), base_);  // the file itself is left to the engine

  platform::DeleteFile(out_);
  PreparedPatch entry = Prepare(EntryBase(base_), patch_body_);
  ASSERT_TRUE(entry.done) << entry.error;
  EXPECT_FALSE(entry.raw);
  EXPECT_EQ(entry.size, target_.size());
  const std::string packed = platform::ReadWholeFile(out_);
  EXPECT_LT(packed.size(), target_.size());
  std::string inflated;
  EXPECT_TRUE(pck::InflateAll(packed, &inflated, target_.size()));
  EXPECT_EQ(inflated, target_);

  // An entry that does not compress is kept as it is.
  const std::string noise = Edited(Mixed(2000, 5).substr(0, 1000), 6);
  patch_body_ = update::MakePatch(base_.substr(0, 1000), noise).value();
  patch_.size = patch_body_.size();
  target_ = noise;
  PreparedPatch raw = Prepare(EntryBase(base_.substr(0, 1000)), patch_body_);
  ASSERT_TRUE(raw.done) << raw.error;
  EXPECT_TRUE(raw.raw);
  EXPECT_EQ(platform::ReadWholeFile(out_), noise);
}

// Whatever keeps the patch from giving the listed file is an error to fall back on, and leaves no
// incoming file.
TEST_F(PreparedPatchTest, FailuresLeaveNoIncomingFile) {
  std::string damaged = patch_body_;
  damaged[damaged.size() / 2] ^= 0x40;
  struct Case {
    const char* what;
    std::function<PatchBase()> base;
    std::string body;
  } cases[] = {
      {"base changed since it was hashed",
       [&] {
         dir_.WriteFile("element/data.bin", Edited(base_, 9));
         return loose_;
       },
       patch_body_},
      {"entry changed since it was hashed", [&] { return EntryBase(Edited(base_, 9)); },
       patch_body_},
      {"base gone",
       [&] {
         platform::DeleteFile(loose_.path);
         return loose_;
       },
       patch_body_},
      {"damaged patch", [&] { return loose_; }, damaged},
      {"shorter than the index says", [&] { return loose_; }, patch_body_.substr(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.WriteFile("element/data.bin", base_);
    const PatchBase base = c.base();
    PreparedPatch prepared = Prepare(base, c.body, true);
    EXPECT_FALSE(prepared.done);
    EXPECT_FALSE(prepared.error.empty());
    EXPECT_FALSE(platform::FileExists(out_));
    EXPECT_FALSE(platform::FileExists(body_file_));
  }
}

// A step that is to give up before it begins touches nothing (its body stays for resuming); one
// that is told to midway leaves no incoming file and no error.
TEST_F(PreparedPatchTest, AStepThatGivesUpLeavesNoIncomingFile) {
  // It asks before it begins, once the base is read, before it writes, and at each piece.
  for (int asked_before_stop : {0, 1, 2, 3}) {
    SCOPED_TRACE(asked_before_stop);
    int asked = 0;
    PreparedPatch prepared =
        Prepare(loose_, patch_body_, true, [&] { return asked++ >= asked_before_stop; });
    EXPECT_FALSE(prepared.done);
    EXPECT_TRUE(prepared.error.empty()) << prepared.error;
    EXPECT_FALSE(platform::FileExists(out_));
    EXPECT_EQ(platform::FileExists(body_file_), asked_before_stop == 0);
  }
}

}  // namespace
}  // namespace verify

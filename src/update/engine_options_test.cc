#include "update/engine_options.h"

#include <gtest/gtest.h>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "pck/table_reader.h"
#include "platform/path.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"

namespace update {
namespace {

pck::ProtectKeyRec Level2() {
  pck::ProtectKeyRec r;
  r.Level = 2;
  r.Key1 = 0x11112222;
  r.Key2 = 0x33334444;
  return r;
}

class EngineOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pck::ResetEngineState();
    shell::ResetAppState();
    shell::App().LauncherDir = dir_.ProgramDir();
  }
  void TearDown() override {
    pck::ResetEngineState();
    shell::ResetAppState();
  }

  testing_util::TempDir dir_;
};

// The launcher's forms take the folder and the protection level from the launcher's state.
TEST_F(EngineOptionsTest, LauncherFormsUseTheLaunchersFolderAndLevel) {
  testing_util::RecordingUi ui;
  shell::App().ProtectLevel = 3;
  const pck::EngineOptions options = EngineOptionsFromApp();
  EXPECT_EQ(options.launcher_dir, dir_.ProgramDir());
  EXPECT_EQ(options.protect_level, 3);

  shell::App().ProtectLevel = 0;
  ASSERT_TRUE(pck::CreateEmptyPck("arch"));
  const std::string path = dir_.Child("element/arch.pck");
  ASSERT_TRUE(platform::FileExists(path));
  testing_util::WriteFileAt(dir_.Child("src/one"), "one");
  ASSERT_EQ(pck::AddFilesWith(path, dir_.Child("src"), {"one"}, {}, std::nullopt), 0);

  // Level 0: read without a record, written under the current one.
  pck::Engine().ProtectRec = Level2();
  const uint32_t k1 = pck::Engine().KEY_1, k2 = pck::Engine().KEY_2;
  ASSERT_TRUE(pck::RekeyArchive(path, k1, k2, k1, k2));
  pck::atableentry t;
  EXPECT_TRUE(pck::ReadFileTable(path, t, Level2()));
  // Level 0 again: the archive no longer reads without a record, so nothing is rewritten.
  EXPECT_FALSE(pck::RekeyArchive(path, k1, k2, k1, k2));
  // Level 2: read with the previous record.
  shell::App().ProtectLevel = 2;
  pck::Engine().OldProtectRec = Level2();
  pck::Engine().ProtectRec.reset();
  ASSERT_TRUE(pck::RekeyArchive(path, k1, k2, k1, k2));
  EXPECT_TRUE(pck::ReadFileTable(path, t, std::nullopt));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].fileName, "one");
}

}  // namespace
}  // namespace update

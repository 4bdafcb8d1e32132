#include "pck/engine_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

namespace pck {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EngineStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineState(); }
  void TearDown() override { ResetEngineState(); }
};

TEST_F(EngineStateTest, StartValues) {
  EXPECT_EQ(DescribeEngineState(),
            "LastTableOffset=0\n"
            "DuplicateCount=0\n"
            "WastedBytes=0\n"
            "HeaderArchiveSize=0\n"
            "EntrySize=272\n"
            "LastPckError=\n"
            "KEY_1=0xF2819058\n"
            "KEY_2=0xA5C22361\n"
            "ProtectionEnabled=false\n"
            "ProtectRec=absent\n"
            "OldProtectRec=absent\n"
            "ProtectPassword=\n");
}

// Each field shows on its own line, so a listener comparing two descriptions names what changed;
// ResetEngineState puts every one of them back.
TEST_F(EngineStateTest, EveryFieldShowsAndResets) {
  ProtectKeyRec rec;
  rec.Level = 5;
  rec.Key1 = 0x01020304;
  rec.Key2 = 0xA0B0C0D0;
  rec.OffsetKey = 0xFF;
  rec.TailSize = 300;
  struct Case {
    std::function<void(EngineState&)> change;
    std::string line;
  } cases[] = {
      {[](EngineState& s) { s.LastTableOffset = 5000000000u; }, "LastTableOffset=5000000000"},
      {[](EngineState& s) { s.DuplicateCount = 3; }, "DuplicateCount=3"},
      {[](EngineState& s) { s.WastedBytes = 17; }, "WastedBytes=17"},
      {[](EngineState& s) { s.HeaderArchiveSize = 4096; }, "HeaderArchiveSize=4096"},
      {[](EngineState& s) { s.EntrySize = kEntrySize23; }, "EntrySize=280"},
      {[](EngineState& s) { s.LastPckError = "GuardBytes corrupted"; },
       "LastPckError=GuardBytes corrupted"},
      {[](EngineState& s) { s.KEY_1 = 0xAB; }, "KEY_1=0x000000AB"},
      {[](EngineState& s) { s.KEY_2 = 0xDEADBEEF; }, "KEY_2=0xDEADBEEF"},
      {[](EngineState& s) { s.ProtectionEnabled = true; }, "ProtectionEnabled=true"},
      {[&](EngineState& s) { s.ProtectRec = rec; },
       "ProtectRec=present Level=5 Key1=0x01020304 Key2=0xA0B0C0D0 OffsetKey=0x000000FF "
       "TailSize=300 spare=0"},
      {[&](EngineState& s) { s.OldProtectRec = ProtectKeyRec{}; },
       "OldProtectRec=present Level=0 Key1=0x00000000 Key2=0x00000000 OffsetKey=0x00000000 "
       "TailSize=0 spare=0"},
      // The password shows only as its digest (MD5 of "pw").
      {[](EngineState& s) { s.ProtectPassword = "pw"; },
       "ProtectPassword=md5:8FE4C11451281C094A6578E6DDBF5EED"},
  };
  const std::vector<std::string> start = Lines(DescribeEngineState());
  ASSERT_EQ(start.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].change(Engine());
    const std::vector<std::string> now = Lines(DescribeEngineState());
    ASSERT_EQ(now.size(), start.size());
    for (size_t j = 0; j < now.size(); ++j) {
      EXPECT_EQ(now[j], j == i ? cases[i].line : start[j]) << "after changing field " << i;
    }
    ResetEngineState();
    EXPECT_EQ(Lines(DescribeEngineState()), start) << "field " << i << " not reset";
  }
}

}  // namespace
}  // namespace pck

#include "shell/settings_table.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app_state.h"
#include "shell/settings.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

std::string Trimmed(std::string s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The rows of the key table in doc/settings.md, by key: the cells after the key.
std::map<std::string, std::vector<std::string>> DocumentedKeys() {
  std::ifstream in(std::string(LAUNCHER_SOURCE_DIR) + "/doc/settings.md");
  EXPECT_TRUE(in) << "doc/settings.md not found";
  std::map<std::string, std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::stringstream cells_text(line.substr(1));
    for (std::string cell; std::getline(cells_text, cell, '|');) cells.push_back(Trimmed(cell));
    const std::string key = cells.front().substr(1, cells.front().size() - 2);
    EXPECT_FALSE(rows.contains(key)) << key << " is documented twice";
    rows[key] = std::vector<std::string>(cells.begin() + 1, cells.end());
  }
  return rows;
}

std::string DocumentedName(const Setting& s) {
  return std::string(s.key) + (s.numbered ? "<n>" : "");
}

std::string DefaultCell(const Setting& s) {
  if (s.type == SettingType::kInteger) return std::to_string(s.integer_default);
  return s.text_default.empty() ? "" : "`" + std::string(s.text_default) + "`";
}

std::string RangeCell(const Setting& s) {
  const bool low = s.min != std::numeric_limits<int32_t>::min();
  const bool high = s.max != std::numeric_limits<int32_t>::max();
  if (low && high) return std::to_string(s.min) + ".." + std::to_string(s.max);
  if (low) return "from " + std::to_string(s.min);
  return high ? "to " + std::to_string(s.max) : "any";
}

// The documentation says of every key what the table says, and documents no key the table lacks.
TEST(SettingsTableTest, DocumentationMatchesTheTable) {
  std::map<std::string, std::vector<std::string>> doc = DocumentedKeys();
  std::set<std::string> seen;
  for (const Setting* s : kSettingsTable) {
    const std::string name = DocumentedName(*s);
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen.insert(std::string(s->section) + "/" + name).second) << "declared twice";
    auto row = doc.find(name);
    if (row == doc.end() || row->second.size() < 6) {
      ADD_FAILURE() << "missing from doc/settings.md, or a short row";
      continue;
    }
    const std::vector<std::string>& cells = row->second;
    EXPECT_EQ(cells[0], s->section);
    EXPECT_EQ(cells[1], s->type == SettingType::kInteger ? "integer" : "text");
    if (s->computed_default) {
      EXPECT_TRUE(cells[2].starts_with("computed")) << cells[2];
    } else {
      EXPECT_EQ(cells[2], DefaultCell(*s));
    }
    EXPECT_EQ(cells[3], RangeCell(*s));
    EXPECT_TRUE(
        cells[4].starts_with(s->writer == SettingWriter::kLauncher ? "launcher" : "read only"))
        << cells[4];
    EXPECT_FALSE(cells[5].empty()) << "no meaning given";
    doc.erase(row);
  }
  for (const auto& [key, cells] : doc) ADD_FAILURE() << key << " is documented but not declared";
}

class SettingAccessorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState();
    App().LauncherDir = dir_.ProgramDir();
  }
  void TearDown() override { ResetAppState(); }
  testing_util::TempDir dir_;
};

// An absent key reads as the table's default; a written one reads back under the table's key.
TEST_F(SettingAccessorsTest, DefaultsAndWrittenValuesGoThroughTheTable) {
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\n[UpdateServers]\r\nUpdateServerHost_2=http://b/\r\n");
  EXPECT_EQ(ReadSetting(setting::kDownloads), 6);
  EXPECT_EQ(ReadSetting(setting::kVersion), 1);
  EXPECT_EQ(ReadSetting(setting::kCurrentServer), 1);
  EXPECT_EQ(ReadSetting(setting::kRunner), "wine");
  EXPECT_EQ(ReadSetting(setting::kLauncherBuild, 7), 7);
  EXPECT_EQ(ReadSetting(setting::kProtectPassword, "built-in"), "built-in");
  EXPECT_EQ(ReadSetting(setting::kUpdateServerHost, 1), "localhost");
  EXPECT_EQ(ReadSetting(setting::kUpdateServerHost, 2), "http://b/");

  WriteSetting(setting::kDownloads, 40);
  WriteSetting(setting::kSignedDigest, "abc");
  WriteSetting(setting::kCurrentServer, 2);
  EXPECT_EQ(ReadIniInteger(kOptions, "Downloads", 0), 40);
  EXPECT_EQ(ReadIniString(kOptions, "SignedDigest", ""), "abc");
  EXPECT_EQ(ReadIniInteger(kUpdateServers, "CurrentServer", 0), 2);
  EXPECT_EQ(ReadSetting(setting::kLauncherBuild, 7), 7);
}

TEST(SettingsTableTest, ClampKeepsAValueInItsRange) {
  struct Case {
    int32_t stored;
    int32_t taken;
  };
  for (const Case& c : {Case{-5, 1}, Case{0, 1}, Case{1, 1}, Case{6, 6}, Case{32, 32}, Case{33, 32},
                        Case{std::numeric_limits<int32_t>::max(), 32}}) {
    EXPECT_EQ(setting::kDownloads.Clamp(c.stored), c.taken) << c.stored;
  }
  EXPECT_EQ(setting::kMaxDownloadRate.Clamp(-1), 0);
  EXPECT_EQ(setting::kPck.Clamp(std::numeric_limits<int32_t>::min()),
            std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace shell

#include "update/archive_templates.h"
#include "update/update_state.h"

#include <gtest/gtest.h>

#include <set>

namespace update {
namespace {

class ArchiveTemplatesTest : public ::testing::Test {
 protected:
  ~ArchiveTemplatesTest() override { Updater().ArchiveTemplates.clear(); }
};

TEST_F(ArchiveTemplatesTest, BuiltInTableDecodesToLowerCasePrefixes) {
  InitArchiveTemplates();
  ASSERT_EQ(Updater().ArchiveTemplates.size(), size_t(kBuiltInTemplateCount));
  std::set<std::string> names;
  for (const PckTemplate& t : Updater().ArchiveTemplates) {
    EXPECT_FALSE(t.pckname.empty());
    EXPECT_EQ(t.findpath, t.pckname + "\\");
    for (char c : t.findpath) EXPECT_FALSE(c >= 'A' && c <= 'Z') << t.findpath;
    EXPECT_TRUE(t.removepath.empty());
    names.insert(t.pckname);
  }
  EXPECT_EQ(names.size(), Updater().ArchiveTemplates.size());
  EXPECT_TRUE(names.count("surfaces"));  // the guild icons are stored there
  // Building twice gives the same table, not a doubled one.
  InitArchiveTemplates();
  EXPECT_EQ(Updater().ArchiveTemplates.size(), size_t(kBuiltInTemplateCount));
}

TEST_F(ArchiveTemplatesTest, EveryBuiltInArchiveIsReachable) {
  InitArchiveTemplates();
  for (size_t i = 0; i < Updater().ArchiveTemplates.size(); ++i) {
    EXPECT_EQ(FindTemplateIndex(Updater().ArchiveTemplates[i].findpath + "x.dat"), int(i));
  }
  EXPECT_EQ(FindTemplateIndex("surfaces\\iconset\\iconlist_guild.dds"),
            FindTemplateIndex("surfaces\\"));
  EXPECT_EQ(FindTemplateIndex("elementclient.exe"), -1);
  EXPECT_EQ(FindTemplateIndex("surfaces.txt"), -1);  // the backslash is part of the prefix
}

TEST_F(ArchiveTemplatesTest, FirstFittingEntryWinsAndCaseMatters) {
  AddArchiveTemplate("gfx", "gfx\\", "");
  AddArchiveTemplate("gfxsub", "gfx\\sub\\", "");
  AddArchiveTemplate("other", "other\\", "");
  struct Case {
    const char* path;
    int index;
  } cases[] = {
      {"gfx\\sub\\a.dds", 0},  // both fit; the earlier entry wins
      {"gfx\\a.dds", 0},
      {"other\\b", 2},
      {"Gfx\\a.dds", -1},  // exact, case-sensitive comparison
      {"gf", -1},
      {"", -1},
  };
  // "gf" and the empty path are shorter than the prefixes, which must give -1 and not a partial
  // match.
  for (const Case& c : cases) EXPECT_EQ(FindTemplateIndex(c.path), c.index) << c.path;
}

TEST_F(ArchiveTemplatesTest, RemovePathIsCutIgnoringCase) {
  AddArchiveTemplate("plain", "plain\\", "");
  AddArchiveTemplate("cut", "cut\\", "cut\\");
  EXPECT_EQ(StripRemovePath(Updater().ArchiveTemplates[0], "plain\\a.txt"), "plain\\a.txt");
  EXPECT_EQ(StripRemovePath(Updater().ArchiveTemplates[1], "cut\\a.txt"), "a.txt");
  EXPECT_EQ(StripRemovePath(Updater().ArchiveTemplates[1], "CUT\\x\\Cut\\b"), "x\\b");
}

}  // namespace
}  // namespace update

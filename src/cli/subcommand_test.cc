#include "cli/subcommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

struct Tool {
  const char* name;
};

constexpr Tool kTools[] = {{"list"}, {"list-encrypt"}, {"list-decrypt"}, {"check"}, {"cat"}};

TEST(EditDistanceTest, CountsInsertionsDeletionsAndSubstitutions) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  for (const Case& c :
       {Case{"", "", 0}, Case{"", "abc", 3}, Case{"abc", "", 3}, Case{"list", "list", 0},
        Case{"lsit", "list", 2}, Case{"lst", "list", 1}, Case{"lisst", "list", 1},
        Case{"chek", "check", 1}, Case{"kitten", "sitting", 3}}) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " -> " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " -> " << c.a;
  }
}

TEST(SubcommandTableTest, FindsOnlyTheExactName) {
  ASSERT_NE(FindTool(kTools, "cat"), nullptr);
  EXPECT_STREQ(FindTool(kTools, "cat")->name, "cat");
  EXPECT_EQ(FindTool(kTools, "ca"), nullptr);
  EXPECT_EQ(FindTool(kTools, "CAT"), nullptr);
  EXPECT_EQ(FindTool(kTools, ""), nullptr);
}

TEST(SubcommandTableTest, SuggestsNamesWithinTwoEdits) {
  struct Case {
    const char* typed;
    const char* nearest;            // nullptr: nothing is suggested
    std::vector<std::string> near;  // in table order
  };
  const Case cases[] = {
      {"lsit", "list", {"list"}},  {"chek", "check", {"check"}},
      {"cta", "cat", {"cat"}},     {"list-crypt", "list-encrypt", {"list-encrypt", "list-decrypt"}},
      {"frobnicate", nullptr, {}}, {"lis-encrypt", "list-encrypt", {"list-encrypt"}},
  };
  for (const Case& c : cases) {
    const Tool* nearest = NearestTool(kTools, c.typed);
    if (c.nearest == nullptr) {
      EXPECT_EQ(nearest, nullptr) << c.typed;
    } else {
      ASSERT_NE(nearest, nullptr) << c.typed;
      EXPECT_STREQ(nearest->name, c.nearest) << c.typed;
    }
    std::vector<std::string> near;
    for (const Tool* t : NearTools(kTools, c.typed)) near.push_back(t->name);
    EXPECT_EQ(near, c.near) << c.typed;
  }
}

TEST(SubcommandTableTest, HelpOptions) {
  EXPECT_TRUE(IsHelpOption("--help"));
  EXPECT_TRUE(IsHelpOption("-h"));
  EXPECT_FALSE(IsHelpOption("help"));
  EXPECT_FALSE(IsHelpOption("--helpme"));
}

}  // namespace
}  // namespace cli

/*
 * Checks which pairs of level and tail size a ProtectKeyRec reports as usable, by looking for the
 * blamed field's name in the text that Problem returns.
 */
#include "pck/format.h"

#include <gtest/gtest.h>

namespace pck {
namespace {

TEST(ProtectKeyRecTest, ProblemRefusesRecordsTheEngineCannotUse) {
  // Level 3 passes with a tail of 0 or 100, while level 4 turns from refused to usable between 279
  // and 280.
  struct Case {
    uint8_t level;
    uint16_t tail_size;
    const char* problem;  // a word of the reason, or nullptr when the record is usable
  } cases[] = {
      {0, 0, nullptr},     {3, 0, nullptr},      {3, 100, nullptr},  {4, 280, nullptr},
      {6, 65535, nullptr}, {4, 279, "TailSize"}, {5, 0, "TailSize"}, {6, 200, "TailSize"},
      {7, 300, "Level"},   {255, 300, "Level"},
  };
  for (const Case& c : cases) {
    ProtectKeyRec r;
    r.Level = c.level;
    r.TailSize = c.tail_size;
    const std::string problem = r.Problem();
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "") << int(c.level) << "/" << c.tail_size;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos)
          << int(c.level) << "/" << c.tail_size << ": " << problem;
    }
  }
}

}  // namespace
}  // namespace pck

#pragma once

// The catalogues' table tests: each named text against the text the player must see.

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace testing_util {

struct TextCase {
  const char* name;
  std::string actual;
  std::string shown;
};

inline void ExpectTexts(const std::initializer_list<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.shown) << c.name;
}

}  // namespace testing_util

/*
 * Checks each text builder against the literal line it must give. The entry counts 4000000000 and
 * 4000000001 exceed the signed 32-bit maximum of 2147483647, so narrowing them to int would fail
 * here.
 */
#include "pck/pck_texts.h"

#include <string>

#include <gtest/gtest.h>

namespace pck {
namespace {

TEST(PckTextsTest, TextsWithValues) {
  struct Case {
    std::string actual, shown;
  };
  for (const Case& c : {
           Case{ProcessingPercentText(0), "Обработка 0%"},
           Case{ProcessingPercentText(100), "Обработка 100%"},
           Case{EntriesWrittenText(3, 10), "3 из 10"},
           Case{EntriesWrittenText(4000000000u, 4000000001u), "4000000000 из 4000000001"},
           Case{CreatingEmptyArchiveText("gfx"), "gfx.pck не найден, создаем пустой"},
       }) {
    EXPECT_EQ(c.actual, c.shown);
  }
}

}  // namespace
}  // namespace pck

/*
 * Checks line-break normalisation and the UTF-8 to UTF-16 conversions on Cyrillic text.
 */
#include "gui_win/win_text.h"

#include <gtest/gtest.h>

namespace gui_win {
namespace {

TEST(WinTextTest, LineBreaksOfTheCoreBecomeOneBreakEach) {
  struct Case {
    const char* in;
    const wchar_t* out;
  };
  // Differing neighbours merge into one break, while a repeated "\n" stays two.
  const Case cases[] = {
      {"Папка element не найдена!\r\nВозможно", L"Папка element не найдена!\r\nВозможно"},
      {"a\n\rb", L"a\r\nb"},
      {"a\nb", L"a\r\nb"},
      {"a\r\n\r\nb", L"a\r\n\r\nb"},
      {"a\n\nb", L"a\r\n\r\nb"},
      {"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText(c.in), c.out) << c.in;
}

TEST(WinTextTest, Utf8RoundTrip) {
  // Mixes one-, two- and three-byte UTF-8 characters, so byte and UTF-16 lengths differ.
  const std::string text = "Повторить (15) ✓";
  EXPECT_EQ(Utf8(Wide(text)), text);
  EXPECT_EQ(Wide("Ошибка"), L"Ошибка");
}

}  // namespace
}  // namespace gui_win

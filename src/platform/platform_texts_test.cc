/*
 * Pins both warning texts; std::string makes the comparison look at the characters rather than at
 * the pointers.
 */
#include "platform/platform_texts.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PlatformTextsTest, ConstantsAreTheShownTexts) {
  EXPECT_EQ(std::string(kAlreadyRunningText),
            "Приложение уже запущено. Нельзя запустить вторую копию.");
  EXPECT_EQ(std::string(kAlreadyRunningCaption), "Внимание!");
}

}  // namespace
}  // namespace platform

/*
 * Compares the window's text constants with literals written out a second time here, so an edit to
 * a caption passes only when both places change together. One table feeds one loop, and a constant
 * without a row in it goes unchecked.
 */
#include "window/window_texts.h"

#include <string>

#include <gtest/gtest.h>

namespace window {
namespace {

// Every text of the window reads as the player must see it, byte for byte.
TEST(WindowTextsTest, ConstantsAreTheShownTexts) {
  struct Case {
    const char* name;
    // Held as std::string so that EXPECT_EQ compares characters; two const char* would be compared
    // by address.
    std::string actual, shown;
  };
  // Spelling out Case in the rows lets the loop deduce its list type. The kAskGuildIcons row
  // follows update::kAskGuildIconsText, so rewording that core text fails here too.
  for (const Case& c : {
           Case{"kApplicationTitle", kApplicationTitle, "Ardeven Launcher"},
           Case{"kBackCaption", kBackCaption, "Nalvo Launcher"},
           Case{"kMainCaption", kMainCaption, "Updater"},
           Case{"kConfirmCaption", kConfirmCaption, "Подтверждение"},
           Case{"kStatusInitial", kStatusInitial, "Текущая версия: "},
           Case{"kAskGuildIcons", kAskGuildIcons, "Обновить значки кланов?"},
           Case{"kAskStop", kAskStop, "Вы действительно хотите остановить текущую операцию?"},
           Case{"kGuildIconsHint", kGuildIconsHint, "Принудительно обновить значки кланов"},
           Case{"kUpdateHint", kUpdateHint, "Обновить..."},
           Case{"kHandInstallHint", kHandInstallHint, "Ручное обновление"},
           Case{"kPlayCaption", kPlayCaption, "Играть"},
           Case{"kRegCaption", kRegCaption, "Регистрация"},
           Case{"kForumCaption", kForumCaption, "Форум"},
           Case{"kCheckCaption", kCheckCaption, "Проверка"},
           Case{"kUpdateCaption", kUpdateCaption, "Обновить"},
           Case{"kStopCaption", kStopCaption, "Стоп"},
           Case{"kDirSelectCaption", kDirSelectCaption, "Выберите папку с обновлением"},
           Case{"kDirSelectPrompt", kDirSelectPrompt, "Папка с обновлением"},
           Case{"kDirSelectFolders", kDirSelectFolders, "Папки"},
           Case{"kDirSelectOk", kDirSelectOk, "Выбрать"},
           Case{"kDirSelectCancel", kDirSelectCancel, "Отмена"},
       }) {
    // EXPECT rather than ASSERT: after a mismatch the remaining rows still run, and the name tells
    // which constant differs.
    EXPECT_EQ(c.actual, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace window

/*
 * Pins the wording of the application commands' texts by comparing each one with a second,
 * hand-written copy of it. One table holds the constants and the results of the text functions
 * side by side, and a single loop checks them all. The functions are called with fixed sample
 * values, so their rows cover the joining of wording and value as well. A change of wording
 * therefore has to be made twice, in app_texts and in this table.
 */
#include "app/app_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/text_cases.h"

namespace verify {
namespace {

using testing_util::ExpectTexts;
using testing_util::TextCase;

// Every text reads as the player must see it, byte for byte; those with values filled as the
// commands fill them.
TEST(AppTextsTest, TextsAreTheShownTexts) {
  // A row is the name to report, the text under test and the expected text. Where a literal is
  // split across source lines makes no difference, since the compiler joins the pieces; the \r\n
  // breaks and the spaces do count. Labels such as kOfLabel and kTestingUpdateText keep their
  // outer spaces because a value is put next to them. LatestVersionText(57) must give "версия 57",
  // with the one space coming from the function.
  for (const TextCase& c : {
           TextCase{"kWelcomeText", kWelcomeText, "Добро пожаловать на сервер Nalvo!"},
           TextCase{"kNoElementFolderText", kNoElementFolderText,
                    "Папка element не найдена!\r\nВозможно вы установили лаунчер не в ту папку"},
           TextCase{"kCheckingUpdatesText", kCheckingUpdatesText, "Проверка обновлений..."},
           TextCase{"kTestingUpdateText", kTestingUpdateText, "Тестирование обновления "},
           TextCase{"LatestVersionText", LatestVersionText(57), "версия 57"},
           TextCase{"kProtectKeyMissingText", kProtectKeyMissingText,
                    "Для продолжения работы укажите ключ защиты"},
           TextCase{"kProtectKeyDecodeFailedText", kProtectKeyDecodeFailedText,
                    "Ошибка расшифровки ключа защиты"},
           TextCase{"kFirstRunQuestion", kFirstRunQuestion,
                    "Вы запустили лаунчер первый раз. Для правильной работы, рекомендуется "
                    "сделать полную проверку клиента.\r\nНачать проверку сейчас?"},
           TextCase{"kUnfinishedCheckQuestion", kUnfinishedCheckQuestion,
                    "Предыдущая проверка была завершена не корректно.\r\nНачать проверку сейчас?"},
           TextCase{"kUpToDateText", kUpToDateText, "Обновление не требуется."},
           TextCase{"kEnjoyGameText", kEnjoyGameText, "Приятной игры"},
           TextCase{"StartUpdateQuestion", StartUpdateQuestion(58),
                    "Последняя версия обновления 58\r\nНачать обновление сейчас?"},
           TextCase{"kLoadingListLabel", kLoadingListLabel, "Загрузка списка файлов "},
           TextCase{"kOfLabel", kOfLabel, " из "},
           TextCase{"kFileDownloadFailedText", kFileDownloadFailedText, "Ошибка загрузки файла"},
           TextCase{"kNotInstalledText", kNotInstalledText, "Обновления не были установлены!"},
           TextCase{"BlockedDownloadText", BlockedDownloadText("x"),
                    "Download.x\r\nВозможно что-то блокирует доступ лаунчера в интернет.\r\n"
                    "Попробуйте повторить действие с выключенным антивирусом"},
           TextCase{"kFullCheckQuestion", kFullCheckQuestion,
                    "Полная проверка клиента может занять очень много времени\r\nОбъем "
                    "скачиваемых данных зависит от различий текущего клиента с "
                    "рекомендуемым\r\n\r\nНачать полную проверку сейчас?"},
           TextCase{"kFetchingMd5ListText", kFetchingMd5ListText, "Получение списка MD5 файлов..."},
           TextCase{"kNoElementInFolderText", kNoElementInFolderText,
                    "папка element не найдена, выберите правильный путь"},
           TextCase{"ElementFolderChosenText", ElementFolderChosenText("C:/Games/element"),
                    "Выбрана сама папка element (C:/Games/element): выберите папку, в которой она "
                    "лежит"},
           TextCase{"kOfflineInstallText", kOfflineInstallText,
                    "Сервер обновлений недоступен: установка с ключом защиты, полученным ранее"},
           TextCase{"kArchiveLeftOutText", kArchiveLeftOutText,
                    "Пропущен архив клиента (архивы не заменяются целиком) "},
           TextCase{"kSkippedSpecialFileText", kSkippedSpecialFileText,
                    "Пропущен не обычный файл "},
       }) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every differing text, and
    // the name tells which row it was.
    EXPECT_EQ(c.actual, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace verify

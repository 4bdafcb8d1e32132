#include "shell/shell_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "shell/messages.h"
#include "shell/retry_dialog.h"
#include "testing/text_cases.h"

namespace shell {
namespace {

using testing_util::ExpectTexts;
using testing_util::TextCase;

// Every constant reads as the player must see it, byte for byte.
TEST(ShellTextsTest, ConstantsAreTheShownTexts) {
  ExpectTexts({
      {"kStepDone", kStepDone, "готово"},
      {"kStepFailed", kStepFailed, "ошибка"},
      {"kStepCancelled", kStepCancelled, "отменено"},
      {"kConnectionErrorText", kConnectionErrorText, "Ошибка соединения с сервером обновлений."},
      {"kVersionTemplate", kVersionTemplate, "Версии: лаунчер - %s, обновление - %d"},
      {"kOkButton", kOkButton, "ОК"},
      {"kYesButton", kYesButton, "Да"},
      {"kNoButton", kNoButton, "Нет"},
      {"kCancelButton", kCancelButton, "Отмена"},
      {"kNoServersMessage", kNoServersMessage, "Сервера обновлений не найдены"},
      {"kRetryCaption", kRetryCaption, "Error"},
      {"kRetryHint", kRetryHint, "Повторить"},
      {"kCancelCaption", kCancelCaption, "&Отмена"},
      {"kOtherServCheckCaption", kOtherServCheckCaption, "На другом сервере обновлений"},
      {"kBlockedHint", kBlockedHint,
       "Возможно работу лаунчера блокирует ваш антивирус/файервол или отсутствует соединение с "
       "интернетом"},
      {"kOtherServerHint", kOtherServerHint, "Попробуйте выбрать другой сервер обновлений"},
  });
}

// The texts with values: filled as the code fills them.
TEST(ShellTextsTest, TextsWithValues) {
  ExpectTexts({
      {"kVersionTemplate", Format(kVersionTemplate, "3", 57),
       "Версии: лаунчер - 3, обновление - 57"},
      {"kBadVersionFormat", Format(kBadVersionFormat, -4),
       "Неверное значение Version=-4 в launcher.ini, принято 0"},
      {"ServerCountReason", ServerListRefusedText(ServerCountReason(0)),
       "Список серверов обновлений отклонён: число серверов 0"},
      {"NotHttpServerReason", NotHttpServerReason("ftp://a/"),
       "адрес \"ftp://a/\" не начинается с http:// или https://"},
      {"NoClosingSlashReason", NoClosingSlashReason("http://a"),
       "адрес \"http://a\" не оканчивается символом /"},
      {"countdown 15", TimeoutCheckCaption(15), "Автоматический повтор через 15 секунд"},
      {"countdown 21", TimeoutCheckCaption(21), "Автоматический повтор через 21 секунду"},
      {"countdown 3", TimeoutCheckCaption(3), "Автоматический повтор через 3 секунды"},
      {"countdown 12", TimeoutCheckCaption(12), "Автоматический повтор через 12 секунд"},
  });
}

}  // namespace
}  // namespace shell

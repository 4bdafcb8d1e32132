/*
 * Pins the wording of the update texts by setting each one beside a literal copy of what is
 * expected. The first two tests hand their rows to ExpectTexts, one for the constants and one for
 * the functions that fill in values. The third goes through the start error table by way of
 * StartErrorText. A deliberate change of wording therefore has to be made both in the texts and
 * here.
 */
#include "update/update_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/text_cases.h"
#include "update/game_launch.h"

namespace update {
namespace {

using testing_util::ExpectTexts;
using testing_util::TextCase;

// Every constant reads as the player must see it, byte for byte.
TEST(UpdateTextsTest, ConstantsAreTheShownTexts) {
  // Each row holds a label, the text in use and the expected text. The expected side is written
  // out again rather than taken from the constant, since a row that compared a constant with
  // itself could not fail. Spaces at the ends count: kRestoringArchiveText ends in one, and
  // kCurrentIconVersionText starts with a comma and ends in a space. Neighbouring literals join
  // with nothing between them, so where a long text is split does not matter.
  ExpectTexts({
      {"kCloseGameText", kCloseGameText, "Закройте игру перед началом установки обновления"},
      {"kFetchingLauncherText", kFetchingLauncherText, "Получение обновления лаунчера..."},
      {"kInstallingLauncherText", kInstallingLauncherText, "Установка новой версии лаунчера..."},
      {"kUnverifiableLauncherMsg", kUnverifiableLauncherMsg,
       "Опубликована новая версия лаунчера, но проверить её подпись нечем: она не будет "
       "установлена. Установите новую версию лаунчера вручную."},
      {"kBadSignatureMsg", kBadSignatureMsg,
       "Подпись файла version.ini отсутствует или неверна. Обновление отменено."},
      {"kMalformedDocumentMsg", kMalformedDocumentMsg,
       "Подписанный файл version.ini содержит ошибку. Обновление отменено."},
      {"kExpiredDocumentMsg", kExpiredDocumentMsg,
       "Срок действия файла version.ini истёк. Обновление отменено."},
      {"kRollbackDocumentMsg", kRollbackDocumentMsg,
       "Файл version.ini старее уже принятого. Обновление отменено."},
      {"kListMismatchText", kListMismatchText, "Контрольная сумма не совпадает с подписанной"},
      {"kRestoringArchiveText", kRestoringArchiveText, "Восстановление архива "},
      {"kAskGuildIconsText", kAskGuildIconsText, "Обновить значки кланов?"},
      {"kFetchingIconVersionText", kFetchingIconVersionText, "Получение версии значков..."},
      {"kIconVersionErrorText", kIconVersionErrorText, "Ошибка получения версии значков кланов"},
      {"kTryLaterText", kTryLaterText, "Ошибка! Попробуйте позже."},
      {"kCurrentIconVersionText", kCurrentIconVersionText, ", текущая "},
      {"kFetchingIconsText", kFetchingIconsText, "Получение значков кланов..."},
      {"kUpdateCancelledText", kUpdateCancelledText, "Отмена обновления"},
  });
}

// The texts with values: filled as the code fills them.
TEST(UpdateTextsTest, TextsWithValues) {
  // The arguments show where the separators come from. GameStartFailedText puts "\n\r", in that
  // order, between code and reason. In the GameWaitText row the break before "game.exe" is part of
  // the argument, and the one after it is added by the function. ConversionFailedText has two rows
  // because its ending depends on whether the reason is empty.
  ExpectTexts({
      {"GameStartFailedText", GameStartFailedText(5, "x"), "Ошибка запуска клиента игры: 5\n\rx"},
      {"ProgramNotFoundText", ProgramNotFoundText("elementclient.exe"),
       "elementclient.exe не найден!"},
      {"GameWaitText", GameWaitText("\r\ngame.exe", 600),
       "Закройте игру перед началом установки обновления\r\ngame.exe\r\nОжидание завершения игры "
       "(до 600 "
       "с)..."},
      {"SelfUpdateFailedText", SelfUpdateFailedText("disk"), "Ошибка обновления: disk"},
      {"RenameFailedText", RenameFailedText("launcher.exe.new"),
       "Ошибка обновления: не удается переименовать файл launcher.exe.new"},
      {"ConvertingArchiveText", ConvertingArchiveText("gfx"), "Конвертирование gfx.pck..."},
      {"ConversionFailedText", ConversionFailedText("gfx", ""),
       "Ошибка конвертирования архива gfx.pck"},
      {"ConversionFailedText why", ConversionFailedText("gfx", "bad table"),
       "Ошибка конвертирования архива gfx.pck: bad table"},
      {"CreatingArchiveText", CreatingArchiveText("surfaces"), "Создание surfaces.pck..."},
      {"ArchiveNotFoundText", ArchiveNotFoundText("surfaces"), "surfaces.pck не найден!"},
      {"IconSizeErrorText", IconSizeErrorText("iconlist_guild.png"),
       "Ошибка размера iconlist_guild.png"},
      {"AddToArchiveFailedText", AddToArchiveFailedText("surfaces"),
       "Ошибка добавления файлов в архив surfaces.pck"},
      {"IconsUpdatedText", IconsUpdatedText(12), "Значки обновлены до версии 12"},
  });
}

// The box of a refused game start gives each start result its own text.
TEST(UpdateTextsTest, StartErrorTexts) {
  // The last two rows are codes the table lacks, one in the gap between 0 and 2 and one just past
  // the highest entry, 32. Both must give an empty text, not that of a neighbouring code.
  const std::pair<int, std::string> rows[] = {
      {0, "Операционной системе не хватает памяти или ресурсов."},
      {2, "Указаный файл не найден. (ERROR_FILE_NOT_FOUND)"},
      {3, "Указаный путь не найден. (SE_ERR_PNF)"},
      {5, "Операционная система отказывает в доступе к указаному файлу. (SE_ERR_ACCESSDENIED)"},
      {8, "Не достаточно памяти для завершения операции. (SE_ERR_OOM)"},
      {11, ".EXE файл не рабочий (не Win32 .EXE или ошибка в .EXE образе). (ERROR_BAD_FORMAT)"},
      {26, "Нарушение совместного доступа. (SE_ERR_SHARE)"},
      {27, "Имя ассоциированного файла не полное или не правильное. (SE_ERR_ASSOCINCOMPLETE)"},
      {28,
       "Транзакция динамического обмена данными не может быть завершена потому что истекло время "
       "ожидания ответа. (SE_ERR_DDETIMEOUT)"},
      {29, "Транзакция динамического обмена данными провалилась. (SE_ERR_DDEFAIL)"},
      {30,
       "Транзакция динамического обмена данными (DDE transaction) не может быть завершена потому "
       "что выполняются другие DDE транзакции. (SE_ERR_DDEBUSY)"},
      {31, "Нет приложений ассоциированных с данным расширением файла. (SE_ERR_NOASSOC)"},
      {32, "Указаная DLL библиотека не найдена. (SE_ERR_DLLNOTFOUND)"},
      {1, ""},
      {33, ""},
  };
  // The expected text is a std::string, so characters are compared, not pointers. The code is
  // printed with a failure, and the loop goes on to the remaining rows.
  for (const auto& [code, text] : rows) EXPECT_EQ(StartErrorText(code), text) << code;
  // The loop checks only the codes listed above, so an entry added to the table would go unnoticed
  // without this count. Of the 15 rows, 13 have a table entry.
  EXPECT_EQ(std::size(kStartErrors), 13u);
}

}  // namespace
}  // namespace update

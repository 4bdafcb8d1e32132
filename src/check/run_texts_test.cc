/*
 * Pins the Russian texts of a check or update run by comparing them with literal copies. The rows
 * hand ExpectTexts a label, the text the program gives and the text wanted, so the wording is
 * spelled out a second time here and a deliberate change to it has to be made in both places. One
 * test takes the constants as they stand; the other calls the functions that put numbers, file
 * names and reasons into a text. The two share no state, so they can run in either order.
 */
#include "check/run_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "check/transfer_speed.h"
#include "testing/text_cases.h"

namespace verify {
namespace {

using testing_util::ExpectTexts;
using testing_util::TextCase;

// Every constant reads as the player must see it, byte for byte.
TEST(RunTextsTest, ConstantsAreTheShownTexts) {
  // Leading and trailing spaces count: a label such as "Удалено " leaves room for the number that
  // follows it, and trimming one here or in the constant fails the row. The literal for
  // kEmptyListText is split so that its first letter stays the Latin C; the Cyrillic letter looks
  // the same but has other bytes. kBrokenNameFormat is compared with its %s still unfilled. The
  // texts for the archive and file passes come in pairs that differ only in the three closing
  // dots.
  ExpectTexts({
      {"kUpdateFinalMsg", kUpdateFinalMsg, "Обновления установлены."},
      {"kCheckFinalMsg", kCheckFinalMsg, "Проверка завершена"},
      {"kInstallFinalMsg", kInstallFinalMsg, "Установка завершена"},
      {"kEmptyListText", kEmptyListText,
       "C" /* Latin */ "писок файлов обновления пуст"},
      {"kNoLatestVersionText", kNoLatestVersionText, "Последняя версия обновления не получена!"},
      {"kListInitFailedText", kListInitFailedText, "Ошибка инициализации списка файлов"},
      {"kArchivesPassTrace", kArchivesPassTrace, "Проверка целостности архивов"},
      {"kArchivesPassText", kArchivesPassText, "Проверка целостности архивов..."},
      {"kFilesPassTrace", kFilesPassTrace, "Проверка файлов клиента"},
      {"kCheckFilesText", kCheckFilesText, "Проверка файлов клиента..."},
      {"kUpdateFilesText", kUpdateFilesText, "Обновление файлов клиента..."},
      {"kResumeQuestion", kResumeQuestion, "Продолжить проверку с места остановки?"},
      {"kElapsedLabel", kElapsedLabel, "Затраченное время: "},
      {"kDownloadedLabel", kDownloadedLabel, "Загружено: "},
      {"kPatchSavingsLabel", kPatchSavingsLabel, "Сэкономлено благодаря патчам: "},
      {"kAverageRateLabel", kAverageRateLabel, ", средняя скорость "},
      {"kBrokenNameFormat", kBrokenNameFormat, "Битое имя файла %s пропущено"},
      {"kEntryReadFailedText", kEntryReadFailedText, "Ошибка чтения файла из архива "},
      {"kMd5FailedText", kMd5FailedText, "Ошибка проверки md5 "},
      {"kSizeMismatchText", kSizeMismatchText, "Размер файла не совпадает"},
      {"kSumMismatchText", kSumMismatchText, "Контрольная сумма файла не совпадает"},
      {"kDeleteByHandText", kDeleteByHandText, "Удалите его вручную и повторите проверку"},
      {"kDeletedDamagedText", kDeletedDamagedText, "Удален битый архив "},
      {"kArchiveInitFailedText", kArchiveInitFailedText, "Ошибка инициализации архива "},
      {"kArchiveReadFailedText", kArchiveReadFailedText, "Ошибка чтения архива "},
      {"kRemovedLabel", kRemovedLabel, "Удалено "},
      {"kDuplicatesFromLabel", kDuplicatesFromLabel, " дубликатов из "},
      {"kSizeLabel", kSizeLabel, "Размер: "},
      {"kSizeBeforeLabel", kSizeBeforeLabel, "до "},
      {"kSizeCleanedLabel", kSizeCleanedLabel, " - чистка "},
  });
}

// The texts with values: filled as the code fills them.
TEST(RunTextsTest, TextsWithValues) {
  // SpeedText(2048, 4096) can be worked out by hand: 2048 / 1024 is 2.00 Kb a second, and 4096 /
  // 2048 leaves 2 seconds, shown as 00:00:02. At a rate of 0 there is nothing to divide by, so the
  // time left is dropped. The archive functions are given the bare name gfx and add .pck or
  // .fileTable themselves. In the listed name, a\\b.txt is the C++ spelling of a single backslash.
  ExpectTexts({
      {"CheckProgressText", CheckProgressText(12, 340), "Проверка 12/340"},
      {"FilesNotUpdatedText", FilesNotUpdatedText(3), "Не удалось обновить файлов: 3"},
      {"BadListedSumText", BadListedSumText("a\\b.txt"),
       "Неверная контрольная сумма в списке для файла a\\b.txt, файл пропущен"},
      {"FileWriteFailedText", FileWriteFailedText("launcher.ini", "x"),
       "Ошибка записи файла launcher.ini: x"},
      {"ExpandFailedText", ExpandFailedText("bad data"), "Ошибка распаковки файла: bad data"},
      {"SourceChangedText", SourceChangedText("a.txt"),
       "Контрольная сумма файла не совпадает file  a.txt"},
      {"TooLargeForArchiveText", TooLargeForArchiveText("a.txt"),
       "Файл слишком велик для архива file  a.txt"},
      {"ArchiveInitTrace", ArchiveInitTrace("gfx"), "Инициализация архива gfx.pck"},
      {"ArchiveFinishFailedText", ArchiveFinishFailedText("gfx", "disk"),
       "Ошибка завершения обработки архива gfx.pck: disk"},
      {"NotRekeyedText", NotRekeyedText("gfx"),
       "Архив gfx.pck не переведен на новый ключ защиты, повторите обновление"},
      {"DamagedArchiveQuestion", DamagedArchiveQuestion("gfx"),
       "Файл gfx.pck поврежден!\r\nДля корректной работы игрового клиента, вам нужно будет "
       "сделать проверку после удаления битого архива.\r\n\r\nУдалить битый архив и создать "
       "вместо него пустой?"},
      {"DeleteFailedText", DeleteFailedText("gfx"), "Ошибка удаления файла gfx.pck"},
      {"SideFileWriteFailedText", SideFileWriteFailedText("gfx", ""),
       "Ошибка записи таблицы архива gfx.pck в файл gfx.fileTable"},
      {"SideFileWriteFailedText reason", SideFileWriteFailedText("gfx", "full"),
       "Ошибка записи таблицы архива gfx.pck в файл gfx.fileTable: full"},
      {"TableWriteFailedText", TableWriteFailedText("gfx"), "Ошибка записи таблицы архива gfx.pck"},
      {"CompactingTrace", CompactingTrace("gfx"), "Обработка gfx.pck"},
      {"CompactingText", CompactingText("gfx"), "Обработка gfx.pck..."},
      {"FinalizingTrace", FinalizingTrace("gfx"), "Финализация архива gfx.pck"},
      {"SpeedText", SpeedText(2048, 4096), "2.00 Kb/с, осталось 00:00:02"},
      {"SpeedText unknown", SpeedText(0, 4096), "0 b/с"},
  });
}

}  // namespace
}  // namespace verify

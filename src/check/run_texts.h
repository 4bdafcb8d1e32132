#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace verify {

// The check engine's texts: what a run announces, reports and asks. The texts it shares with the
// update client are in update/update_texts.h, the step endings in shell/shell_texts.h. A text
// with a value in it is a function (run_texts.cc) or a printf format named *Format.

// Final messages of the three callers.
inline constexpr const char* kUpdateFinalMsg = "Обновления установлены.";
inline constexpr const char* kCheckFinalMsg = "Проверка завершена";
inline constexpr const char* kInstallFinalMsg = "Установка завершена";
// The starter's text for an empty list. The first letter is the Latin C, as the service's
// players have always seen it.
inline constexpr const char* kEmptyListText = "Cписок файлов обновления пуст";
inline constexpr const char* kNoLatestVersionText = "Последняя версия обновления не получена!";
inline constexpr const char* kListInitFailedText = "Ошибка инициализации списка файлов";

// The run's phases: the log file's trace, then the status text.
inline constexpr const char* kArchivesPassTrace = "Проверка целостности архивов";
inline constexpr const char* kArchivesPassText = "Проверка целостности архивов...";
inline constexpr const char* kFilesPassTrace = "Проверка файлов клиента";
inline constexpr const char* kCheckFilesText = "Проверка файлов клиента...";
inline constexpr const char* kUpdateFilesText = "Обновление файлов клиента...";
inline constexpr const char* kResumeQuestion = "Продолжить проверку с места остановки?";
// Status line while the list is walked: "Проверка 12/340".
std::string CheckProgressText(uint32_t line, int32_t total);

// The run's end.
// "Не удалось обновить файлов: <count>".
std::string FilesNotUpdatedText(size_t count);
inline constexpr const char* kElapsedLabel = "Затраченное время: ";
// "Загружено: <amount>, средняя скорость <rate>", the values in amber between.
inline constexpr const char* kDownloadedLabel = "Загружено: ";
inline constexpr const char* kAverageRateLabel = ", средняя скорость ";
// "Сэкономлено благодаря патчам: <amount>", on a line of its own after it, when patches were used.
inline constexpr const char* kPatchSavingsLabel = "Сэкономлено благодаря патчам: ";
// Rates: "<size>/с", and ", осталось <time>" after it when the time left is known.
inline constexpr const char* kPerSecond = "/с";
inline constexpr const char* kTimeLeftLabel = ", осталось ";

// Lines of the list (%s the lower-cased name).
inline constexpr const char* kBrokenNameFormat = "Битое имя файла %s пропущено";
// "Неверная контрольная сумма в списке для файла <name>, файл пропущен".
std::string BadListedSumText(const std::string& name);
inline constexpr const char* kEntryReadFailedText = "Ошибка чтения файла из архива ";
inline constexpr const char* kMd5FailedText = "Ошибка проверки md5 ";
// "Ошибка записи файла <name>: <reason>".
std::string FileWriteFailedText(const std::string& name, const std::string& reason);
// Why a fetched copy is refused.
inline constexpr const char* kSizeMismatchText = "Размер файла не совпадает";
inline constexpr const char* kSumMismatchText = "Контрольная сумма файла не совпадает";
// "Ошибка распаковки файла: <reason>".
std::string ExpandFailedText(const std::string& reason);
// A source file that changed after it was listed: "Контрольная сумма файла не совпадает file
// <name>".
std::string SourceChangedText(const std::string& name);
// "Файл слишком велик для архива file  <name>".
std::string TooLargeForArchiveText(const std::string& name);

// Archives (name without ".pck").
// Trace: "Инициализация архива <name>.pck".
std::string ArchiveInitTrace(const std::string& name);
// "Ошибка завершения обработки архива <name>.pck: <reason>".
std::string ArchiveFinishFailedText(const std::string& name, const std::string& reason);
// "Архив <name>.pck не переведен на новый ключ защиты, повторите обновление".
std::string NotRekeyedText(const std::string& name);
// The question for an archive that does not read: "Файл <name>.pck поврежден!", then what to do.
std::string DamagedArchiveQuestion(const std::string& name);
// "Ошибка удаления файла <name>.pck".
std::string DeleteFailedText(const std::string& name);
inline constexpr const char* kDeleteByHandText = "Удалите его вручную и повторите проверку";
inline constexpr const char* kDeletedDamagedText = "Удален битый архив ";
inline constexpr const char* kArchiveInitFailedText = "Ошибка инициализации архива ";
inline constexpr const char* kArchiveReadFailedText = "Ошибка чтения архива ";
// "Удалено <count> дубликатов из <name>.pck".
inline constexpr const char* kRemovedLabel = "Удалено ";
inline constexpr const char* kDuplicatesFromLabel = " дубликатов из ";
// "Ошибка записи таблицы архива <name>.pck в файл <name>.fileTable", then ": <reason>" if any.
std::string SideFileWriteFailedText(const std::string& name, const std::string& reason);
// "Ошибка записи таблицы архива <name>.pck".
std::string TableWriteFailedText(const std::string& name);
// Compaction: the trace "Обработка <name>.pck" and the status text with "..." after it.
std::string CompactingTrace(const std::string& name);
std::string CompactingText(const std::string& name);
// "Размер: до <before> - чистка <wasted> = <after>", the values in colour between.
inline constexpr const char* kSizeLabel = "Размер: ";
inline constexpr const char* kSizeBeforeLabel = "до ";
inline constexpr const char* kSizeCleanedLabel = " - чистка ";
// Trace: "Финализация архива <name>.pck".
std::string FinalizingTrace(const std::string& name);

// The elapsed-time text "HH:MM:SS" (hours may have more digits).
std::string ElapsedText(int64_t seconds);

// Sizes for reports: "999 b", "0.98 Kb", "1.00 Mb", "5.00 Gb" (binary divisors, decimal
// thresholds).
std::string SizeText(const std::string& count, int decimals);

}  // namespace verify

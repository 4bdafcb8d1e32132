#pragma once

#include <cstdint>
#include <string>

// The update client's texts: game launch, self-update, version documents, archive conversion and
// guild icons. A text with a value in it is a function (update_texts.cc).
namespace update {

// Starting the game. The box of a refused start: "Ошибка запуска клиента игры: <code>\n\r<text>",
// the text from the table by the start result (empty for a code the table lacks).
struct StartError {
  int code;
  const char* text;
};
inline constexpr StartError kStartErrors[] = {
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
};
std::string GameStartFailedText(int code, const std::string& reason);
// A program to start that is not there: "<exe> не найден!".
std::string ProgramNotFoundText(const std::string& exe);
inline constexpr const char* kCloseGameText = "Закройте игру перед началом установки обновления";
// The unattended wait: kCloseGameText, the running game's line (RunningGameText, or nothing), then
// "Ожидание завершения игры (до <seconds> с)...".
std::string GameWaitText(const std::string& running_game, int64_t seconds);

// Self-update.
inline constexpr const char* kFetchingLauncherText = "Получение обновления лаунчера...";
inline constexpr const char* kInstallingLauncherText = "Установка новой версии лаунчера...";
// "Ошибка обновления: <reason>".
std::string SelfUpdateFailedText(const std::string& reason);
// "Ошибка обновления: не удается переименовать файл <file name>".
std::string RenameFailedText(const std::string& file_name);
// Logged (white) instead of an attempt when no key can verify a published launcher.
inline constexpr const char* kUnverifiableLauncherMsg =
    "Опубликована новая версия лаунчера, но проверить её подпись нечем: она не будет "
    "установлена. Установите новую версию лаунчера вручную.";

// Refusals of a version document (red, on a new line; the run ends and nothing is changed).
inline constexpr const char* kBadSignatureMsg =
    "Подпись файла version.ini отсутствует или неверна. Обновление отменено.";
inline constexpr const char* kMalformedDocumentMsg =
    "Подписанный файл version.ini содержит ошибку. Обновление отменено.";
inline constexpr const char* kExpiredDocumentMsg =
    "Срок действия файла version.ini истёк. Обновление отменено.";
inline constexpr const char* kRollbackDocumentMsg =
    "Файл version.ini старее уже принятого. Обновление отменено.";
// A list file that does not match the signed document (the retry dialog's text names the file).
inline constexpr const char* kListMismatchText = "Контрольная сумма не совпадает с подписанной";

// Archives: the re-key and the repair of half-written ones (the check engine's too).
// "Конвертирование <name>.pck...".
std::string ConvertingArchiveText(const std::string& name);
// "Ошибка конвертирования архива <name>.pck", then ": <why>" when there is a reason.
std::string ConversionFailedText(const std::string& name, const std::string& why);
inline constexpr const char* kRestoringArchiveText = "Восстановление архива ";
// "Создание <name>.pck...".
std::string CreatingArchiveText(const std::string& name);
// "<name>.pck не найден!".
std::string ArchiveNotFoundText(const std::string& name);

// Guild icons.
inline constexpr const char* kAskGuildIconsText = "Обновить значки кланов?";
inline constexpr const char* kFetchingIconVersionText = "Получение версии значков...";
inline constexpr const char* kIconVersionErrorText = "Ошибка получения версии значков кланов";
inline constexpr const char* kTryLaterText = "Ошибка! Попробуйте позже.";
inline constexpr const char* kCurrentIconVersionText = ", текущая ";
inline constexpr const char* kFetchingIconsText = "Получение значков кланов...";
// "Ошибка размера <file>".
std::string IconSizeErrorText(const std::string& file);
// "Ошибка добавления файлов в архив <archive>.pck".
std::string AddToArchiveFailedText(const std::string& archive);
// "Значки обновлены до версии <n>".
std::string IconsUpdatedText(int version);
// An update or refresh the player or a stop called off.
inline constexpr const char* kUpdateCancelledText = "Отмена обновления";

}  // namespace update

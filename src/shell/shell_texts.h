#pragma once

#include <string>

// The shell's texts: the log panel's step endings, the status line, the update servers and the
// retry dialog. The modules above use the shared ones from here; a text with a value in it is a
// function (shell_texts.cc) or a printf format named *Format / *Template.
namespace shell {

// How a step announced on a new line ends, on that same line.
inline constexpr const char* kStepDone = "готово";
inline constexpr const char* kStepFailed = "ошибка";
inline constexpr const char* kStepCancelled = "отменено";
// A version document or list that no update server gave.
inline constexpr const char* kConnectionErrorText = "Ошибка соединения с сервером обновлений.";

// Status line: the launcher build (%s) and the installed update (%d).
inline constexpr const char* kVersionTemplate = "Версии: лаунчер - %s, обновление - %d";

// Buttons of the ui port's questions.
inline constexpr const char* kOkButton = "ОК";
inline constexpr const char* kYesButton = "Да";
inline constexpr const char* kNoButton = "Нет";
inline constexpr const char* kCancelButton = "Отмена";

// Update servers.
inline constexpr const char* kNoServersMessage = "Сервера обновлений не найдены";
// "Список серверов обновлений отклонён: <reason>", the reason from one of the three below.
std::string ServerListRefusedText(const std::string& reason);
std::string ServerCountReason(int count);
std::string NotHttpServerReason(const std::string& address);
std::string NoClosingSlashReason(const std::string& address);

// A Version value out of range in launcher.ini (%d the value read).
inline constexpr const char* kBadVersionFormat =
    "Неверное значение Version=%d в launcher.ini, принято 0";

// Texts of the retry dialog.
inline constexpr const char* kRetryCaption = "Error";
inline constexpr const char* kRetryHint = "Повторить";
inline constexpr const char* kCancelCaption = "&Отмена";
inline constexpr const char* kOtherServCheckCaption = "На другом сервере обновлений";
inline constexpr const char* kBlockedHint =
    "Возможно работу лаунчера блокирует ваш антивирус/файервол или отсутствует соединение с "
    "интернетом";
inline constexpr const char* kOtherServerHint = "Попробуйте выбрать другой сервер обновлений";
// The automatic-retry box: the seconds (%d) and their word (%s), one of the three forms below.
inline constexpr const char* kAutoRetryFormat = "Автоматический повтор через %d %s";
inline constexpr const char* kSecondsOne = "секунду";  // 1, 21, 31...
inline constexpr const char* kSecondsFew = "секунды";  // 2-4, 22-24...
inline constexpr const char* kSecondsMany = "секунд";  // 0, 5-20, 25-30...

}  // namespace shell

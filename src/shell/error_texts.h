#pragma once

#include <exception>
#include <string>

#include "platform/error.h"

namespace shell {

// The texts the player is shown for a failed transfer or file operation. The error's own message
// (a library's or the system's, in English) goes to launcher.log only.
namespace error_text {
// Texts followed by their subject (a file's path or a server) when there is one.
inline constexpr const char* kDiskFull = "Диск заполнен";
inline constexpr const char* kAccessDenied = "Нет доступа к файлу";
inline constexpr const char* kReadOnly = "Файл только для чтения:";
inline constexpr const char* kNotFound = "Файл не найден:";
inline constexpr const char* kInUse = "Файл занят другой программой:";
inline constexpr const char* kIsFolder = "Вместо файла находится папка:";
inline constexpr const char* kIo = "Ошибка чтения или записи файла";
inline constexpr const char* kFileFailed = "Ошибка работы с файлом";
inline constexpr const char* kOutOfMemory = "Недостаточно памяти";
inline constexpr const char* kCannotResolve = "Не удалось найти сервер";
inline constexpr const char* kCannotConnect = "Не удалось подключиться к серверу";
inline constexpr const char* kTimedOut = "Нет ответа от сервера";
inline constexpr const char* kConnectionClosed = "Сервер закрыл соединение";
inline constexpr const char* kConnectionReset = "Соединение с сервером прервано";
inline constexpr const char* kTlsFailure = "Не удалось установить защищённое соединение с сервером";
inline constexpr const char* kTooLarge = "Ответ сервера слишком велик";
inline constexpr const char* kAborted = "Загрузка прервана";
inline constexpr const char* kUnsupportedUrl =
    "Адрес не поддерживается (нужен http:// или https://):";
inline constexpr const char* kTransfer = "Ошибка передачи данных с сервера";
inline constexpr const char* kUnknown = "Непредвиденная ошибка";
inline constexpr const char* kBadData = "Полученные с сервера данные повреждены";
// Before the text of an error that ended a step of its own.
inline constexpr const char* kErrorPrefix = "Ошибка: ";
// A refused request, by its status.
inline constexpr const char* kHttpStatus = "Сервер ответил ошибкой %d";
inline constexpr const char* kHttpNotFound = "Файл не найден на сервере (ошибка 404)";
inline constexpr const char* kHttpForbidden = "Сервер запретил доступ к файлу (ошибка 403)";
inline constexpr const char* kHttpServerError = "Сервер временно не может ответить (ошибка %d)";
}  // namespace error_text

// The Russian text for an error of `cause` about `subject` (a file's path, a server as
// host:port, a URL; may be empty) with `code` (a refused status). For kOther, `message` is shown
// when it is one of the launcher's own Russian texts, the kUnknown text otherwise.
std::string ErrorText(platform::ErrorCause cause, const std::string& subject, int code,
                      const std::string& message);

// ErrorText(e), after writing the error's own message to launcher.log ("Error: " + message; a log
// that cannot be written changes nothing). For sites that show an error and log nothing else.
std::string LoggedErrorText(const std::exception& e);

// The same for a raised error: platform::Error (and the transport's HttpError) by its cause and
// subject; anything else as kOther with its message.
std::string ErrorText(const std::exception& e);

}  // namespace shell

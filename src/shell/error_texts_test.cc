#include "shell/error_texts.h"

#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

using platform::ErrorCause;

struct Case {
  ErrorCause cause;
  const char* subject;
  int code;
  const char* shown;
};

// Every cause with its subject, as the log panel and the retry dialog show it.
TEST(ErrorTextsTest, EveryCauseHasItsRussianText) {
  const std::vector<Case> cases = {
      {ErrorCause::kDiskFull, "C:\\Game\\element\\a.pck", 28, "Диск заполнен"},
      {ErrorCause::kAccessDenied, "C:\\Game\\launcher.ini", 5,
       "Нет доступа к файлу C:\\Game\\launcher.ini"},
      {ErrorCause::kReadOnly, "C:\\Game\\launcher.ini", 0,
       "Файл только для чтения: C:\\Game\\launcher.ini"},
      {ErrorCause::kNotFound, "/g/x.dat", 2, "Файл не найден: /g/x.dat"},
      {ErrorCause::kInUse, "/g/a.pck", 0, "Файл занят другой программой: /g/a.pck"},
      {ErrorCause::kIsFolder, "/g/a", 0, "Вместо файла находится папка: /g/a"},
      {ErrorCause::kIo, "/g/a.pck", 5, "Ошибка чтения или записи файла /g/a.pck"},
      {ErrorCause::kOutOfMemory, "", 0, "Недостаточно памяти"},
      {ErrorCause::kCannotResolve, "updates.example:80", 0,
       "Не удалось найти сервер updates.example:80"},
      {ErrorCause::kCannotConnect, "127.0.0.1:23481", 0,
       "Не удалось подключиться к серверу 127.0.0.1:23481"},
      {ErrorCause::kTimedOut, "10.0.0.1:80", 0, "Нет ответа от сервера 10.0.0.1:80"},
      {ErrorCause::kConnectionClosed, "10.0.0.1:80", 0, "Сервер закрыл соединение"},
      {ErrorCause::kConnectionReset, "10.0.0.1:80", 0, "Соединение с сервером прервано"},
      {ErrorCause::kTlsFailure, "updates.example:443", 0,
       "Не удалось установить защищённое соединение с сервером updates.example:443"},
      {ErrorCause::kHttpStatus, "h:80", 404, "Файл не найден на сервере (ошибка 404)"},
      {ErrorCause::kHttpStatus, "h:80", 403, "Сервер запретил доступ к файлу (ошибка 403)"},
      {ErrorCause::kHttpStatus, "h:80", 503, "Сервер временно не может ответить (ошибка 503)"},
      {ErrorCause::kHttpStatus, "h:80", 416, "Сервер ответил ошибкой 416"},
      {ErrorCause::kTooLarge, "h:80", 0, "Ответ сервера слишком велик"},
      {ErrorCause::kAborted, "h:80", 0, "Загрузка прервана"},
      {ErrorCause::kUnsupportedUrl, "file:///etc/x", 0,
       "Адрес не поддерживается (нужен http:// или https://): file:///etc/x"},
      {ErrorCause::kTransfer, "h:80", 0, "Ошибка передачи данных с сервера h:80"},
      {ErrorCause::kOther, "/g/a.pck", 0, "Ошибка работы с файлом /g/a.pck"},
      {ErrorCause::kOther, "", 0, "Непредвиденная ошибка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The error's own message (English, from a library) is never what is shown.
    EXPECT_EQ(ErrorText(c.cause, c.subject, c.code, "Couldn't connect to server"), c.shown);
    EXPECT_EQ(ErrorText(platform::Error("Cannot write file", c.cause, c.subject, c.code)), c.shown);
  }
}

TEST(ErrorTextsTest, WithoutSubjectTheTextStandsAlone) {
  EXPECT_EQ(ErrorText(ErrorCause::kAccessDenied, "", 0, ""), "Нет доступа к файлу");
  EXPECT_EQ(ErrorText(ErrorCause::kReadOnly, "", 0, ""), "Файл только для чтения");
  EXPECT_EQ(ErrorText(ErrorCause::kCannotConnect, "", 0, ""), "Не удалось подключиться к серверу");
}

TEST(ErrorTextsTest, ErrorsOfNoKnownCause) {
  // The launcher's own Russian texts are shown as they are; anything else is not shown.
  EXPECT_EQ(ErrorText(std::runtime_error("Ошибка расшифровки ключа защиты")),
            "Ошибка расшифровки ключа защиты");
  EXPECT_EQ(ErrorText(std::runtime_error("zlib: invalid stored block lengths")),
            "Непредвиденная ошибка");
  EXPECT_EQ(ErrorText(platform::Error("Stream read error")), "Непредвиденная ошибка");
  EXPECT_EQ(ErrorText(std::bad_alloc()), "Недостаточно памяти");
  // A Latin text that names a Russian file is still the library's.
  EXPECT_EQ(ErrorText(std::runtime_error("Cannot open \"карта.txt\"")), "Непредвиденная ошибка");
}

}  // namespace
}  // namespace shell

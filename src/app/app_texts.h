#pragma once

#include <string>

// The application commands' texts: start-up, the update run, the full check and the manual
// install. The texts they share with the check engine are in check/run_texts.h, with the update
// client in update/update_texts.h, the step endings in shell/shell_texts.h. A text with a value
// in it is a function (app_texts.cc).
namespace verify {

// Start-up.
inline constexpr const char* kWelcomeText = "Добро пожаловать на сервер Nalvo!";
inline constexpr const char* kNoElementFolderText =
    "Папка element не найдена!\r\nВозможно вы установили лаунчер не в ту папку";

// The update run.
inline constexpr const char* kCheckingUpdatesText = "Проверка обновлений...";
inline constexpr const char* kTestingUpdateText = "Тестирование обновления ";
// The published update after the announcement: "версия <n>".
std::string LatestVersionText(int version);
inline constexpr const char* kProtectKeyMissingText = "Для продолжения работы укажите ключ защиты";
inline constexpr const char* kProtectKeyDecodeFailedText = "Ошибка расшифровки ключа защиты";
inline constexpr const char* kFirstRunQuestion =
    "Вы запустили лаунчер первый раз. Для правильной работы, рекомендуется сделать полную "
    "проверку клиента.\r\nНачать проверку сейчас?";
inline constexpr const char* kUnfinishedCheckQuestion =
    "Предыдущая проверка была завершена не корректно.\r\nНачать проверку сейчас?";
inline constexpr const char* kUpToDateText = "Обновление не требуется.";
inline constexpr const char* kEnjoyGameText = "Приятной игры";
// "Последняя версия обновления <n>\r\nНачать обновление сейчас?".
std::string StartUpdateQuestion(int version);
// "Загрузка списка файлов <i> из <n>...", the numbers in green between.
inline constexpr const char* kLoadingListLabel = "Загрузка списка файлов ";
inline constexpr const char* kOfLabel = " из ";
inline constexpr const char* kFileDownloadFailedText = "Ошибка загрузки файла";
inline constexpr const char* kNotInstalledText = "Обновления не были установлены!";
// A transfer that raised: "Download.<reason>", then the advice to look for a blocker.
std::string BlockedDownloadText(const std::string& reason);

// The full check and the manual install.
inline constexpr const char* kFullCheckQuestion =
    "Полная проверка клиента может занять очень много времени\r\n"
    "Объем скачиваемых данных зависит от различий текущего клиента с рекомендуемым\r\n\r\n"
    "Начать полную проверку сейчас?";
inline constexpr const char* kFetchingMd5ListText = "Получение списка MD5 файлов...";
inline constexpr const char* kNoElementInFolderText =
    "папка element не найдена, выберите правильный путь";
inline constexpr const char* kSkippedSpecialFileText = "Пропущен не обычный файл ";

// The manual install's folder check and its work without the update server.
// The element folder itself was chosen: "Выбрана сама папка element (FOLDER): ...".
inline std::string ElementFolderChosenText(const std::string& folder) {
  return "Выбрана сама папка element (" + folder + "): выберите папку, в которой она лежит";
}
inline constexpr const char* kOfflineInstallText =
    "Сервер обновлений недоступен: установка с ключом защиты, полученным ранее";
// Followed by the archive's name.
inline constexpr const char* kArchiveLeftOutText =
    "Пропущен архив клиента (архивы не заменяются целиком) ";

}  // namespace verify

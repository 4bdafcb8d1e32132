#pragma once

// The texts of the manual install's folder check and of its work without the update server.

#include <string>

namespace verify {

inline constexpr const char* kNoElementFolderText =
    "папка element не найдена, выберите правильный путь";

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

#pragma once

#include "update/update_texts.h"

// The window front ends' own texts: titles, hints, the questions the window asks and the folder
// dialog. The core's texts that the window shows are in the core's catalogues.
namespace window {

// Titles.
inline constexpr const char* kApplicationTitle = "Ardeven Launcher";
inline constexpr const char* kBackCaption = "Nalvo Launcher";
inline constexpr const char* kMainCaption = "Updater";
inline constexpr const char* kConfirmCaption = "Подтверждение";

// The status label's caption until the first version status.
inline constexpr const char* kStatusInitial = "Текущая версия: ";

// Questions of the buttons.
inline constexpr const char* kAskGuildIcons = update::kAskGuildIconsText;
inline constexpr const char* kAskStop = "Вы действительно хотите остановить текущую операцию?";

// Hints of the buttons.
inline constexpr const char* kGuildIconsHint = "Принудительно обновить значки кланов";
inline constexpr const char* kUpdateHint = "Обновить...";
inline constexpr const char* kHandInstallHint = "Ручное обновление";

// Captions drawn on the button pictures.
inline constexpr const char* kPlayCaption = "Играть";
inline constexpr const char* kRegCaption = "Регистрация";
inline constexpr const char* kForumCaption = "Форум";
inline constexpr const char* kCheckCaption = "Проверка";
inline constexpr const char* kUpdateCaption = "Обновить";
inline constexpr const char* kStopCaption = "Стоп";

// The folder dialog of the manual install.
inline constexpr const char* kDirSelectCaption = "Выберите папку с обновлением";
inline constexpr const char* kDirSelectPrompt = "Папка с обновлением";
inline constexpr const char* kDirSelectFolders = "Папки";
inline constexpr const char* kDirSelectOk = "Выбрать";
inline constexpr const char* kDirSelectCancel = "Отмена";

}  // namespace window

/*
 * Builds the messages that carry a value by joining fixed Russian wording with the caller's
 * strings and numbers. The functions keep no state and insert their arguments unchanged, so a
 * caller passes an archive name without ".pck" where the text adds it.
 */
#include "update/update_texts.h"

namespace update {

std::string GameStartFailedText(int code, const std::string& reason) {
  return "Ошибка запуска клиента игры: " + std::to_string(code) + "\n\r" + reason;
}

std::string ProgramNotFoundText(const std::string& exe) { return exe + " не найден!"; }

// No line break is added before running_game: it must bring its own, as in "\r\ngame.exe", or be
// empty. The break after it is always added.
std::string GameWaitText(const std::string& running_game, int64_t seconds) {
  return std::string(kCloseGameText) + running_game + "\r\nОжидание завершения игры (до " +
         std::to_string(seconds) + " с)...";
}

std::string SelfUpdateFailedText(const std::string& reason) {
  return "Ошибка обновления: " + reason;
}

std::string RenameFailedText(const std::string& file_name) {
  return "Ошибка обновления: не удается переименовать файл " + file_name;
}

std::string ConvertingArchiveText(const std::string& name) {
  return "Конвертирование " + name + ".pck...";
}

// The colon goes in only with a reason: "gfx" and "" end at "gfx.pck", while "bad table" gives
// "gfx.pck: bad table".
std::string ConversionFailedText(const std::string& name, const std::string& why) {
  return "Ошибка конвертирования архива " + name + ".pck" + (why.empty() ? "" : ": " + why);
}

std::string CreatingArchiveText(const std::string& name) { return "Создание " + name + ".pck..."; }

std::string ArchiveNotFoundText(const std::string& name) {
  return name + ".pck " + "не найден" + "!";
}

std::string IconSizeErrorText(const std::string& file) { return "Ошибка размера " + file; }

std::string AddToArchiveFailedText(const std::string& archive) {
  return "Ошибка добавления файлов в архив " + archive + ".pck";
}

std::string IconsUpdatedText(int version) {
  return "Значки обновлены до версии " + std::to_string(version);
}

}  // namespace update

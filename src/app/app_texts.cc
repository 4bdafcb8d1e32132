/*
 * Joins fixed Russian wording with the caller's number or reason; lines inside a text are parted
 * by \r\n, and the reason goes in exactly as given.
 */
#include "app/app_texts.h"

namespace verify {

std::string LatestVersionText(int version) { return "версия " + std::to_string(version); }

std::string StartUpdateQuestion(int version) {
  return "Последняя версия обновления " + std::to_string(version) + "\r\nНачать обновление сейчас?";
}

std::string BlockedDownloadText(const std::string& reason) {
  return std::string("Download.") + reason +
         "\r\nВозможно что-то блокирует доступ лаунчера в интернет.\r\nПопробуйте "
         "повторить действие с выключенным антивирусом";
}

}  // namespace verify

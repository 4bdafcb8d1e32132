#include "shell/shell_texts.h"

namespace shell {

std::string ServerListRefusedText(const std::string& reason) {
  return "Список серверов обновлений отклонён: " + reason;
}

std::string ServerCountReason(int count) { return "число серверов " + std::to_string(count); }

std::string NotHttpServerReason(const std::string& address) {
  return "адрес \"" + address + "\" не начинается с http:// или https://";
}

std::string NoClosingSlashReason(const std::string& address) {
  return "адрес \"" + address + "\" не оканчивается символом /";
}

}  // namespace shell

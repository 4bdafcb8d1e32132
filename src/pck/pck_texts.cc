/*
 * Builds the Russian progress and trace lines by plain concatenation; std::to_string writes the
 * numbers without digit grouping or padding.
 */
#include "pck/pck_texts.h"

namespace pck {

std::string ProcessingPercentText(int64_t percent) {
  return "Обработка " + std::to_string(percent) + "%";
}

std::string EntriesWrittenText(uint32_t written, uint32_t total) {
  return std::to_string(written) + " из " + std::to_string(total);
}

std::string CreatingEmptyArchiveText(std::string_view name) {
  return std::string(name) + ".pck" + " " + "не найден, создаем пустой";
}

}  // namespace pck

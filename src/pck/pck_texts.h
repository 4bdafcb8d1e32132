#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The archive engine's texts, given to its reporter.
namespace pck {

// Status line of a compaction: "Обработка 42%".
std::string ProcessingPercentText(int64_t percent);
// Status line while table entries are written: "3 из 10".
std::string EntriesWrittenText(uint32_t written, uint32_t total);
// Trace of a missing archive made empty: "<name>.pck не найден, создаем пустой".
std::string CreatingEmptyArchiveText(std::string_view name);

}  // namespace pck

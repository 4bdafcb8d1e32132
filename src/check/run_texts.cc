/*
 * Builds the check engine's messages by joining fixed Russian wording with the names, counts and
 * reasons that callers pass in. The functions keep no state and need no order of calls; each
 * returns a new string and leaves showing or logging it to the caller. Some texts build on others,
 * so a change to the compaction trace or to the checksum mismatch constant also changes the text
 * derived from it. Elapsed times and sizes are the ones that need arithmetic before formatting.
 */
#include "check/run_texts.h"

#include <cstdio>
#include <exception>

#include "shell/messages.h"

namespace verify {

std::string CheckProgressText(uint32_t line, int32_t total) {
  return "Проверка " + std::to_string(line) + "/" + std::to_string(total);
}

std::string FilesNotUpdatedText(size_t count) {
  return "Не удалось обновить файлов: " + std::to_string(count);
}

std::string BadListedSumText(const std::string& name) {
  return "Неверная контрольная сумма в списке для файла " + name + ", файл пропущен";
}

std::string FileWriteFailedText(const std::string& name, const std::string& reason) {
  return "Ошибка записи файла " + name + ": " + reason;
}

std::string ExpandFailedText(const std::string& reason) {
  return "Ошибка распаковки файла: " + reason;
}

std::string SourceChangedText(const std::string& name) {
  return std::string(kSumMismatchText) + " file  " + name;
}

std::string TooLargeForArchiveText(const std::string& name) {
  return "Файл слишком велик для архива file  " + name;
}

std::string ArchiveInitTrace(const std::string& name) {
  return "Инициализация архива " + name + ".pck";
}

std::string ArchiveFinishFailedText(const std::string& name, const std::string& reason) {
  return "Ошибка завершения обработки архива " + name + ".pck: " + reason;
}

std::string NotRekeyedText(const std::string& name) {
  return "Архив " + name + ".pck не переведен на новый ключ защиты, повторите обновление";
}

std::string DamagedArchiveQuestion(const std::string& name) {
  // The temporary holding the name with its extension lives until the whole return expression
  // ends, so the pointer from c_str() stays valid during the Format call.
  return shell::Format("Файл %s поврежден!", (name + ".pck").c_str()) +
         "\r\nДля корректной работы игрового клиента, вам нужно будет "
         "сделать проверку после удаления битого архива.\r\n\r\n"
         "Удалить битый архив и создать вместо него пустой?";
}

std::string DeleteFailedText(const std::string& name) {
  return "Ошибка удаления файла " + name + ".pck";
}

std::string SideFileWriteFailedText(const std::string& name, const std::string& reason) {
  // An empty reason also drops the colon, so the text ends at the file name.
  return "Ошибка записи таблицы архива " + name + ".pck в файл " + name + ".fileTable" +
         (reason.empty() ? "" : ": " + reason);
}

std::string TableWriteFailedText(const std::string& name) {
  return "Ошибка записи таблицы архива " + name + ".pck";
}

std::string CompactingTrace(const std::string& name) { return "Обработка " + name + ".pck"; }

std::string CompactingText(const std::string& name) { return CompactingTrace(name) + "..."; }

std::string FinalizingTrace(const std::string& name) {
  return "Финализация архива " + name + ".pck";
}

std::string ElapsedText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // 3725 seconds give 1 hour, then 125 / 60 = 2 minutes, then 5 seconds: "01:02:05".
  int64_t hr = seconds / 3600;
  int64_t mm = (seconds - hr * 3600) / 60;
  int64_t sec = seconds - hr * 3600 - mm * 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", static_cast<long long>(hr),
                static_cast<long long>(mm), static_cast<long long>(sec));
  return buf;
}

// Text that does not start with a number, or is too large for long long, counts as 0 and gives "0
// b". Negative values fall into the bytes branch, which ignores decimals.
std::string SizeText(const std::string& count, int decimals) {
  long long n = 0;
  try {
    n = std::stoll(count);
  } catch (const std::exception&) {
    n = 0;
  }
  const char* unit = " b";
  double value = static_cast<double>(n);
  if (n < 1000) {
    return std::to_string(n) + unit;
  } else if (n < 1000000) {
    // The unit changes at a power of ten but the divisor is binary, so a value just past a
    // threshold shows below one: 1000000 / 1048576 with two decimals is "0.95 Mb".
    value /= 1024.0;
    unit = " Kb";
  } else if (n < 1000000000) {
    value /= 1048576.0;
    unit = " Mb";
  } else {
    value /= 1073741824.0;
    unit = " Gb";
  }
  char buf[64];
  // Fixed notation while the integer part has at most 5 digits, exponent form beyond.
  if (value >= 100000.0) {
    std::snprintf(buf, sizeof buf, "%.*E", decimals, value);
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  }
  return std::string(buf) + unit;
}

}  // namespace verify

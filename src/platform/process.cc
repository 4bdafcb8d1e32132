/*
 * The process helpers that need no system calls of their own.
 */
#include "platform/process.h"

namespace platform {

bool IsProcessRunning(std::string_view exe_name) {
  return FindRunningProcess(exe_name).has_value();
}

std::vector<std::string> SplitCommandLine(std::string_view args) {
  std::vector<std::string> out;
  std::string cur;
  bool in_quotes = false;
  // Set once an argument has begun, even if `cur` is still empty: `""` gives one empty argument,
  // while a run of blanks gives none.
  bool have = false;
  for (char c : args) {
    if (c == '"') {
      in_quotes = !in_quotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

}  // namespace platform

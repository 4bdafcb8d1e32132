#include "platform/arguments.h"

#include <string>
#include <vector>

#include "platform/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {

void Utf8Arguments(int& argc, char**& argv) {
  // Program text is UTF-8; a console in another code page would show it as mojibake.
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;  // out of memory: keep what the C runtime made
  // Kept for the program's life, as argv is.
  static std::vector<std::string> strings;
  static std::vector<char*> pointers;
  strings.clear();
  for (int i = 0; i < count; ++i) strings.push_back(win::Utf8(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

}  // namespace platform

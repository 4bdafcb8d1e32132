// arguments_echo: a test program of the Windows build (scripts/windows-unicode.sh). Prints each
// argument it was given, as the programs' main() sees it after platform::Utf8Arguments, on a
// line of its own. Unlike the shipped programs it has no manifest, so the ANSI code page stays
// the machine's and only the UTF-16 command line carries the arguments whole.
#include <cstdio>

#include "platform/arguments.h"

int main(int argc, char** argv) {
  platform::Utf8Arguments(argc, argv);
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 0;
}

#pragma once

namespace platform {

// Makes `argc`/`argv` the program's arguments in UTF-8, the text the rest of the program uses,
// and makes the console show UTF-8 output as such. Called first thing in main().
// On Windows the C runtime's argv is the command line in the ANSI code page, which turns every
// character outside it (Cyrillic under a Western code page, CJK under a Cyrillic one) into "?";
// the arguments are read again from the UTF-16 command line instead. Elsewhere argv already is
// the bytes given and is left alone. The new strings live until the program ends.
void Utf8Arguments(int& argc, char**& argv);

}  // namespace platform

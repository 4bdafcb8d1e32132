#pragma once

namespace platform {

enum class StdStream { kIn, kOut, kErr };

// True when the standard stream is an interactive terminal.
bool IsTerminal(StdStream stream);

// True when the standard stream is a terminal that takes cursor moves and colours: an interactive
// terminal whose TERM is set and not "dumb", or a console with virtual-terminal sequences.
bool IsSmartTerminal(StdStream stream);

// True when standard output and standard error reach one place: one terminal (or console), or
// one file or pipe (as after "2>&1"), so that text on one shows amid the other's lines.
bool StdOutAndErrShared();

// Makes standard output carry bytes unchanged (no newline translation where the system has it).
void SetBinaryStdout();

}  // namespace platform

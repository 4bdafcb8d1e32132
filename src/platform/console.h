#pragma once

namespace platform {

enum class StdStream { kIn, kOut, kErr };

// True when the standard stream is an interactive terminal.
bool IsTerminal(StdStream stream);

// Makes standard output carry bytes unchanged (no newline translation where the system has it).
void SetBinaryStdout();

}  // namespace platform

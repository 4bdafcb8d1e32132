#pragma once

#include <atomic>

namespace platform {

// Ctrl-C as the stop button of a terminal program. Once CatchInterrupts has run, the first
// interrupt (SIGINT; on Windows Ctrl-C, Ctrl-Break and the closing of the console window) leaves
// the program running: it sets `*stop` (from the signal handler or the console's own thread) and
// Interrupted, for the program to end its operation in order. The next interrupt ends the program
// at once, as the system's default does. Interrupts the program was started to ignore stay ignored.
void CatchInterrupts(std::atomic<bool>* stop);

// True once an interrupt has been caught.
bool Interrupted();

// Delivers an interrupt to this process as the terminal would (on Windows: to the console handler,
// called here, and the system's default when it declines). For tests, in a child process.
void RaiseInterruptForTesting();

}  // namespace platform

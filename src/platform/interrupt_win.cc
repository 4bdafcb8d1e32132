#include "platform/interrupt.h"

#include "platform/win32.h"

namespace platform {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<std::atomic<bool>*> g_stop{nullptr};
// After the console window is closed the system ends the program once the handler returns, or
// after about five seconds: the handler waits that long for the operation to end in order (the
// program's own end then ends this thread too).
constexpr DWORD kCloseWaitMs = 5000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // The second one: the system's default handler ends the program.
  if (g_interrupted.exchange(true)) return FALSE;
  if (std::atomic<bool>* stop = g_stop.load()) *stop = true;
  if (event == CTRL_CLOSE_EVENT) Sleep(kCloseWaitMs);
  return TRUE;
}

}  // namespace

void CatchInterrupts(std::atomic<bool>* stop) {
  g_stop = stop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() { return g_interrupted; }

void RaiseInterruptForTesting() {
  // As the console does it: the handler first, then the default (ExitProcess with this code).
  if (!OnConsoleEvent(CTRL_C_EVENT)) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace platform

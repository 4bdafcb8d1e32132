#include "platform/interrupt.h"

#include <signal.h>

namespace platform {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> g_interrupted{false};
std::atomic<std::atomic<bool>*> g_stop{nullptr};

void OnInterrupt(int) {
  g_interrupted = true;
  if (std::atomic<bool>* stop = g_stop.load()) *stop = true;
}

}  // namespace

void CatchInterrupts(std::atomic<bool>* stop) {
  g_stop = stop;
  // A program started with interrupts ignored (a background job of a script) keeps them so.
  struct sigaction old {};
  if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Caught once: the handler goes back to the default as it is entered, so a second Ctrl-C ends
  // the program. Interrupted waits (a question's read) return and are seen as no answer.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return g_interrupted; }

void RaiseInterruptForTesting() { raise(SIGINT); }

}  // namespace platform

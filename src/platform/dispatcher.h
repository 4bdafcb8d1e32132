#pragma once

#include <chrono>
#include <functional>

namespace platform {

// The main-thread dispatcher. Long operations start on the main thread; workers reach the
// window (and anything else that is main-thread only) by running calls on it synchronously.

// Marks the calling thread as the main thread. Called once at start-up by each front end
// (tests call it in their fixtures).
void SetMainThread();
bool IsMainThread();

// From a worker: queues `fn` for the main thread and waits until it has run (exceptions it raises
// are carried back and raised here). From the main thread: runs `fn` at once.
void RunOnMainThread(const std::function<void()>& fn);

// Queues `fn` for the main thread without waiting; usable from any thread.
void PostToMainThread(std::function<void()> fn);

// From a main-thread wait loop: runs queued calls and lets the front end process its events.
void PumpMainThread();

// Pumps, then waits at most `max_wait` for a new queued call or a WakeMainThread.
void PumpAndWait(std::chrono::milliseconds max_wait = std::chrono::milliseconds(1));

// Wakes a PumpAndWait early (a worker calls it when it finishes).
void WakeMainThread();

// The front end's own event processing, called by PumpMainThread (Qt: processEvents).
void SetFrontEndPump(std::function<void()> pump);

}  // namespace platform

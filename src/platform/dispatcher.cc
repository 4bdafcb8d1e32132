#include "platform/dispatcher.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Call {
  std::function<void()> fn;
  // Set for synchronous calls: the caller waits for `done`.
  std::shared_ptr<std::promise<void>> done;
};

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Call> queue;
  // Remembers a wake-up that arrives while nobody waits; without it, a notify sent between pumping
  // and waiting would be lost.
  bool woken = false;
  std::thread::id main_thread;
  std::function<void()> front_end_pump;
};

// Never destroyed: a worker left to end on its own (an abandoned transfer) still wakes the main
// thread as it ends, which may be while the process exits.
Dispatcher& D() {
  static Dispatcher* d = new Dispatcher;
  return *d;
}

void RunQueued() {
  Dispatcher& d = D();
  for (;;) {
    Call call;
    {
      // Held only while taking the call, so fn can itself queue more; the loop picks those up in
      // the same pass.
      std::lock_guard<std::mutex> lock(d.mutex);
      if (d.queue.empty()) return;
      call = std::move(d.queue.front());
      d.queue.pop_front();
    }
    if (call.done) {
      try {
        call.fn();
        call.done->set_value();
      } catch (...) {
        call.done->set_exception(std::current_exception());
      }
    } else {
      try {
        call.fn();
      } catch (...) {
        // An asynchronous call has nobody to report to; it must not take the loop down.
      }
    }
  }
}

}  // namespace

void SetMainThread() {
  std::lock_guard<std::mutex> lock(D().mutex);
  D().main_thread = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard<std::mutex> lock(D().mutex);
  // Until SetMainThread runs, main_thread is a default id that equals no running thread, so this
  // is false everywhere.
  return D().main_thread == std::this_thread::get_id();
}

void RunOnMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    D().queue.push_back(Call{fn, done});
    D().woken = true;
  }
  D().wake.notify_all();
  result.get();  // raises what fn raised
}

void PostToMainThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    D().queue.push_back(Call{std::move(fn), nullptr});
    D().woken = true;
  }
  D().wake.notify_all();
}

void PumpMainThread() {
  RunQueued();
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    // Copied so that the pump runs without the mutex, which its own calls into this dispatcher
    // would lock again.
    pump = D().front_end_pump;
  }
  if (pump) pump();
  RunQueued();
}

void PumpAndWait(std::chrono::milliseconds max_wait) {
  PumpMainThread();
  std::unique_lock<std::mutex> lock(D().mutex);
  if (!D().woken && D().queue.empty()) {
    D().wake.wait_for(lock, max_wait, [] { return D().woken || !D().queue.empty(); });
  }
  // Calls still queued stay for the next pump; only the wake-up is used up.
  D().woken = false;
}

void WakeMainThread() {
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    D().woken = true;
  }
  D().wake.notify_all();
}

void SetFrontEndPump(std::function<void()> pump) {
  std::lock_guard<std::mutex> lock(D().mutex);
  D().front_end_pump = std::move(pump);
}

}  // namespace platform

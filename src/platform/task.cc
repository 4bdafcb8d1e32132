#include "platform/task.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

struct PoolTask::State {
  std::function<void(const std::atomic<bool>&)> fn;
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

std::shared_ptr<PoolTask> PoolTask::Run(std::function<void(const std::atomic<bool>& cancel)> fn) {
  auto state = std::make_shared<State>();
  state->fn = std::move(fn);
  // The thread holds the state, so an abandoned task keeps what it captured until it ends.
  std::thread([state] {
    try {
      state->fn(state->cancel);
    } catch (...) {
      // The task reports through what it captured; nothing escapes the thread.
    }
    state->fn = nullptr;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
    }
    state->cv.notify_all();
  }).detach();
  return std::shared_ptr<PoolTask>(new PoolTask(state));
}

bool PoolTask::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [this] { return state_->done; });
}

bool PoolTask::Done() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

void PoolTask::Cancel() { state_->cancel = true; }

}  // namespace platform

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A task run on a pool thread that the caller can wait for with a time-out and ask to cancel.
// The task's state is shared: a caller that gives up waiting may drop its handle, and whatever
// the task captured stays alive until the task really ends.
class PoolTask {
 public:
  // Starts `fn` at once; `fn` may poll the cancellation flag it is given.
  static std::shared_ptr<PoolTask> Run(std::function<void(const std::atomic<bool>& cancel)> fn);

  // Waits up to `timeout`; true when the task has finished.
  bool Wait(std::chrono::milliseconds timeout);
  bool Done() const;
  void Cancel();

  struct State;

 private:
  explicit PoolTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform

#include "pck/step_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pck {

class StepWorker : public std::enable_shared_from_this<StepWorker> {
 public:
  void Launch() {
    std::thread([self = shared_from_this()] { self->Loop(); }).detach();
  }

  void Start(std::function<void()> step) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      step_ = std::move(step);
      pending_ = true;
      done_ = false;
    }
    cv_.notify_all();
  }

  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return done_; });
  }

  // Returns true when the worker is idle and may be reused at once.
  bool AbandonOrIdle(bool abandon) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_ && (done_ || !abandon)) return true;
    abandoned_ = true;
    return false;
  }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> step_;
  bool pending_ = false;  // a step is queued or running
  bool done_ = true;
  bool abandoned_ = false;
};

namespace {

// The idle workers. Never destroyed: detached workers may still touch it while the process ends.
struct IdleList {
  std::mutex mutex;
  std::vector<std::shared_ptr<StepWorker>> workers;
};
IdleList& Idle() {
  static IdleList* list = new IdleList;
  return *list;
}

void GiveBack(std::shared_ptr<StepWorker> worker) {
  IdleList& idle = Idle();
  std::lock_guard<std::mutex> lock(idle.mutex);
  idle.workers.push_back(std::move(worker));
}

}  // namespace

void StepWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_; });
    std::function<void()> step = std::move(step_);
    step_ = nullptr;
    lock.unlock();
    try {
      step();
    } catch (...) {
      // Steps report through their own state; nothing escapes the thread.
    }
    step = nullptr;  // release what the step owned before signalling
    lock.lock();
    pending_ = false;
    done_ = true;
    bool rejoin = abandoned_;
    abandoned_ = false;
    cv_.notify_all();
    if (rejoin) {
      lock.unlock();
      GiveBack(shared_from_this());
      lock.lock();
    }
  }
}

StepRunner::StepRunner() {
  IdleList& idle = Idle();
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    if (!idle.workers.empty()) {
      worker_ = std::move(idle.workers.back());
      idle.workers.pop_back();
    }
  }
  if (!worker_) {
    worker_ = std::make_shared<StepWorker>();
    worker_->Launch();
  }
}

StepRunner::~StepRunner() {
  if (worker_ && worker_->AbandonOrIdle(false)) GiveBack(std::move(worker_));
}

void StepRunner::Start(std::function<void()> step) { worker_->Start(std::move(step)); }

bool StepRunner::Wait(std::chrono::milliseconds timeout) { return worker_->Wait(timeout); }

void StepRunner::Abandon() {
  if (!worker_) return;
  if (worker_->AbandonOrIdle(true)) GiveBack(std::move(worker_));
  worker_.reset();
}

}  // namespace pck

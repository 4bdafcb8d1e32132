#pragma once

// Threads that run the decompression steps of entry expansion. A step runs on a worker while the
// calling thread waits with a time-out; workers are kept and reused because a step lasts only as
// long as it takes to inflate 64 KiB. A worker whose step was abandoned finishes that step on its
// own (everything the step uses is owned by the step's function) and then becomes idle again.

#include <chrono>
#include <functional>
#include <memory>

namespace pck {

class StepWorker;

class StepRunner {
 public:
  StepRunner();   // takes an idle worker or starts a new one
  ~StepRunner();  // gives the worker back (after an Abandon, the worker gives itself back later)
  StepRunner(const StepRunner&) = delete;
  StepRunner& operator=(const StepRunner&) = delete;

  // Starts `step` on the worker; the previous step must have finished.
  void Start(std::function<void()> step);
  // Waits up to `timeout`; true when the step has finished.
  bool Wait(std::chrono::milliseconds timeout);
  // Gives up on the running step; this runner can no longer be used.
  void Abandon();

 private:
  std::shared_ptr<StepWorker> worker_;
};

}  // namespace pck

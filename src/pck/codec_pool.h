#pragma once

// Codec states kept for reuse across threads. A state per thread held in a thread_local with a
// destructor would be simpler, but mingw-w64's static runtime runs such destructors after the
// thread's storage is gone and frees a stale pointer when a worker thread ends; a shared pool has
// no per-thread destructor at all. States live until the process ends.

#include <mutex>
#include <vector>

namespace pck {

template <typename State>
class CodecPool {
 public:
  using Alloc = State* (*)();

  explicit CodecPool(Alloc alloc) : alloc_(alloc) {}

  // One state lent for the lifetime of the lease; null when none could be made.
  class Lease {
   public:
    explicit Lease(CodecPool& pool) : pool_(pool), state_(pool.Take()) {}
    ~Lease() {
      if (state_ != nullptr) pool_.Give(state_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    State* get() const { return state_; }

   private:
    CodecPool& pool_;
    State* state_;
  };

 private:
  State* Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        State* s = idle_.back();
        idle_.pop_back();
        return s;
      }
    }
    return alloc_();
  }
  void Give(State* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(s);
  }

  Alloc alloc_;
  std::mutex mutex_;
  std::vector<State*> idle_;
};

}  // namespace pck

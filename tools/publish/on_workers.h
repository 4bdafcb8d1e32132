#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace publish {

// Runs `one(i, worker)` for every i below `count` on `jobs` threads (this one among them; `worker`
// is the thread's number, for state of its own). The first failure keeps the others from taking
// more items and is raised, with its message, once every thread has ended.
template <class One>
void OnWorkers(size_t count, int jobs, One&& one) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::string error;
  auto worker = [&](int w) {
    try {
      for (;;) {
        const size_t i = next++;
        if (i >= count || failed) return;
        one(i, w);
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(error_mutex);
      if (!failed.exchange(true)) error = e.what();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < std::max(1, jobs); ++j) threads.emplace_back(worker, j);
  worker(0);
  for (std::thread& t : threads) t.join();
  if (failed) throw platform::Error(error);
}

}  // namespace publish

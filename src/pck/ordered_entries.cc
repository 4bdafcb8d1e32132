/*
 * Worker threads take table indexes from a shared counter, run the work outside the lock and leave
 * each outcome in a map keyed by index, while the calling thread removes outcomes 0, 1, 2 and so
 * on and emits them. One mutex guards the counter, the emitted count, the quit flag and the map,
 * and one condition variable announces changes to them. With at most one worker or one entry, the
 * same work runs in a plain loop without threads.
 */
#include "pck/ordered_entries.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace pck {

namespace {

// Outcomes computed ahead of the one to emit, at most: enough to ride over an entry that takes
// long, few enough to stay small.
constexpr size_t kWindow = 256;

EntryOutcome RunWork(std::unique_ptr<TPckStream>& stream, const std::string& path,
                     const EntryWork& work, const fileTableEntry& e) {
  try {
    // Opened on first use and kept for later entries. If opening throws, the pointer stays null,
    // so the next entry tries again and gets its own failed outcome.
    if (!stream) stream = std::make_unique<TPckStream>(path, platform::OpenMode::kReadShared);
    return work(*stream, e);
  } catch (const std::exception& ex) {
    return EntryOutcome{false, ex.what()};
  }
}

}  // namespace

int EntryWorkers() { return platform::UsableProcessors(); }

void ForEachEntryInOrder(const std::string& path, const atableentry& table, int workers,
                         const EntryWork& work, const EntryEmit& emit) {
  if (workers <= 1 || table.size() <= 1) {
    std::unique_ptr<TPckStream> stream;
    for (size_t i = 0; i < table.size(); ++i) {
      EntryOutcome outcome = RunWork(stream, path, work, table[i]);
      emit(i, outcome);
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;     // the next entry a worker takes
  size_t emitted = 0;  // entries handed on so far
  bool quit = false;   // `emit` raised: the workers stop taking entries
  std::map<size_t, EntryOutcome> ready;
  auto run = [&] {
    std::unique_ptr<TPckStream> stream;
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // With 10 entries emitted, index 265 is the last one handed out until another is emitted,
        // because `next` must stay below 10 + 256.
        changed.wait(lock,
                     [&] { return quit || next >= table.size() || next < emitted + kWindow; });
        if (quit || next >= table.size()) return;
        i = next++;
      }
      EntryOutcome outcome = RunWork(stream, path, work, table[i]);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ready.emplace(i, std::move(outcome));
      }
      // Workers and the emitting thread wait on the same variable for different conditions, so
      // waking just one thread could pick the wrong one.
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < workers; ++k) threads.emplace_back(run);
  // Stops and joins the workers on normal return and when `emit` throws. Declared after everything
  // the threads use, it is destroyed first, while the mutex and the map still exist.
  struct Join {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& quit;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
      }
      changed.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } join{threads, mutex, changed, quit};
  for (size_t i = 0; i < table.size(); ++i) {
    EntryOutcome outcome;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return ready.count(i) != 0; });
      outcome = std::move(ready[i]);
      ready.erase(i);
    }
    // Called without the lock, so slow output does not hold up workers storing outcomes.
    emit(i, outcome);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++emitted;
    }
    changed.notify_all();
  }
}

}  // namespace pck

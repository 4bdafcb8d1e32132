#pragma once

// Work on every entry of an archive on several threads, with the results handed on in table
// order: the tools print one line per entry, and their output must not depend on which thread
// finished first.

#include <functional>
#include <string>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace pck {

struct EntryOutcome {
  bool ok = false;
  std::string text;  // what the work made of the entry, or why it failed
};

using EntryWork = std::function<EntryOutcome(TPckStream& f, const fileTableEntry& e)>;
using EntryEmit = std::function<void(size_t index, EntryOutcome& outcome)>;

// Runs `work` for every entry of `table` on `workers` threads, each reading the archive at
// `path` through a stream of its own, and calls `emit` on the calling thread for each entry in
// table order. An error raised by `work` (or an archive that cannot be opened) becomes a failed
// outcome with its message. Only a few outcomes wait to be emitted at a time, so memory does not
// grow with the table. With one worker or fewer everything runs on the calling thread.
void ForEachEntryInOrder(const std::string& path, const atableentry& table, int workers,
                         const EntryWork& work, const EntryEmit& emit);

// The number of threads that keeps every processor busy.
int EntryWorkers();

}  // namespace pck

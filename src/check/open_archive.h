#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pck/format.h"
#include "pck/pck_stream.h"

namespace verify {

// One archive as a check run has opened it: the run owns it and closes it before it ends.
struct OpenArchive {
  bool opened = false;                      // opened and its table read in this run
  std::unique_ptr<pck::TPckStream> stream;  // the open file, until the run closes it
  pck::atableentry table;                   // the file table as read, with what the run stored
  pck::NameDictionary names;                // lower-case inner path -> index into table
  uint32_t key1 = 0;                        // table keys the table was read with
  uint32_t key2 = 0;
  pck::TrailerBytes trailer;      // protection trailer as read with the table
  uint64_t wasted = 0;            // unused bytes the table showed when it was read
  bool closed_unchanged = false;  // closed without a write since its table was read
};

// A run's archives, one per template of the table, in the table's order.
using OpenArchives = std::vector<OpenArchive>;

}  // namespace verify

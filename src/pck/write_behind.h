#pragma once

// The disk work behind a long sequential copy from one archive into another, done on a thread of
// its own so that it overlaps the copy instead of following it: the copy's written pages are sent
// on to the disk, and the source's pages that were copied are let go of. Nothing here makes any
// data durable (the copy's Flush does) or changes any data; a copy that fails is unaffected.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pck/pck_stream.h"

namespace pck {

class WriteBehind {
 public:
  // Works on `target`'s files and `source`'s files; both must outlive this object.
  WriteBehind(TPckStream& source, TPckStream& target);
  // Lets go of what Copied recorded since the last Push and waits for all that was asked.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Called by the copying thread after it copied the source's logical bytes [from, to): those
  // bytes, and any skipped since the last call's end when the copy goes forward, are to be let go
  // of.
  void Copied(int64_t from, int64_t to);
  // Called by the copying thread now and then: what Copied recorded is let go of, and everything
  // written to the target so far is sent on to the disk, on the other thread. Returns at once.
  void Push();

 private:
  struct Range {
    int64_t from = 0;
    int64_t to = 0;
  };
  void Run();
  void Drop(Range r);

  TPckStream& source_;
  TPckStream& target_;
  platform::FileStream& source_pck_;
  platform::FileStream& target_pck_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Range> copied_;   // recorded by Copied since the last Push
  std::vector<Range> pending_;  // source bytes not yet let go of, in the order copied
  bool write_back_ = false;     // the target has new bytes to send on
  platform::FileStream* source_pkx_ = nullptr;  // as the copying thread last saw them
  platform::FileStream* target_pkx_ = nullptr;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pck

#include "pck/write_behind.h"

#include <algorithm>

#include "pck/format.h"

namespace pck {

namespace {
constexpr int64_t kOverlap = int64_t{4} << 20;
}  // namespace

WriteBehind::WriteBehind(TPckStream& source, TPckStream& target)
    : source_(source),
      target_(target),
      source_pck_(source.PckFile()),
      target_pck_(target.PckFile()),
      thread_([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The rest of the source goes too; the target's last pieces are left to its flush.
    source_pkx_ = source_.PkxFile();
    pending_.insert(pending_.end(), copied_.begin(), copied_.end());
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WriteBehind::Copied(int64_t from, int64_t to) {
  // Only this thread touches copied_: no lock for each entry.
  if (!copied_.empty() && from >= copied_.back().to) {
    copied_.back().to = to;  // forward: the gap in between goes as well
  } else {
    copied_.push_back({from, to});  // the first, or back to an earlier part of the archive
  }
}

void WriteBehind::Push() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The .pkx files open while the copy runs; the pointers are read here, on the copying thread.
    source_pkx_ = source_.PkxFile();
    target_pkx_ = target_.PkxFile();
    write_back_ = true;
    pending_.insert(pending_.end(), copied_.begin(), copied_.end());
  }
  // The next range forward still takes the gap after the last one, and the end of this one
  // again: the system keeps a page that a range covers only in part, and a file may be cached
  // in pages of up to 2 MiB.
  if (!copied_.empty()) {
    const Range last = copied_.back();
    copied_.assign(1, Range{std::max(last.from, last.to - kOverlap), last.to});
  }
  wake_.notify_one();
}

void WriteBehind::Drop(Range r) {
  if (r.from < PKX_BOUNDARY) {
    source_pck_.DropCached(r.from, std::min(r.to, PKX_BOUNDARY) - r.from);
  }
  platform::FileStream* pkx = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pkx = source_pkx_;
  }
  if (r.to > PKX_BOUNDARY && pkx != nullptr) {
    const int64_t from = std::max(r.from, PKX_BOUNDARY) - PKX_BOUNDARY;
    pkx->DropCached(from, r.to - PKX_BOUNDARY - from);
  }
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || write_back_ || !pending_.empty(); });
    const bool write_back = write_back_;
    std::vector<Range> drops;
    drops.swap(pending_);
    platform::FileStream* target_pkx = target_pkx_;
    write_back_ = false;
    lock.unlock();
    if (write_back) {
      target_pck_.StartWriteBack();
      if (target_pkx != nullptr) target_pkx->StartWriteBack();
    }
    for (const Range& r : drops) Drop(r);
    lock.lock();
    if (stop_ && !write_back_ && pending_.empty()) return;
  }
}

}  // namespace pck

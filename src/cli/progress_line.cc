/*
 * Keeps running totals of finished work in the meter and redraws the labelled line when the meter
 * says it is due.
 */
#include "cli/progress_line.h"

#include "platform/clock.h"

namespace cli {

// Members initialise in declaration order: clock_ must stay declared before meter_, whose
// construction calls it.
ProgressLine::ProgressLine(std::string label, uint64_t files_total, uint64_t bytes_total)
    : own_printer_(platform::StdStream::kErr),
      printer_(own_printer_),
      clock_(platform::TickCount),
      label_(std::move(label)),
      meter_(files_total, bytes_total, clock_()) {
  Add(0, 0);
}

// `printer` is kept by reference and must outlive this object, whose destructor still uses it.
ProgressLine::ProgressLine(platform::LinePrinter& printer, std::function<uint64_t()> clock,
                           std::string label, uint64_t files_total, uint64_t bytes_total)
    : own_printer_(stderr, false),
      printer_(printer),
      clock_(std::move(clock)),
      label_(std::move(label)),
      meter_(files_total, bytes_total, clock_()) {
  Add(0, 0);
}

ProgressLine::~ProgressLine() { printer_.ClearProgress(); }

void ProgressLine::Add(uint64_t files, uint64_t bytes) {
  if (!printer_.smart()) return;
  // Held from reading the totals to storing the sums, or two workers adding at once could lose a
  // count.
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now = clock_();
  meter_.Update(meter_.files_done() + files, meter_.bytes_done() + bytes, now);
  if (meter_.Due(now)) printer_.SetProgress(label_ + meter_.Line());
}

}  // namespace cli

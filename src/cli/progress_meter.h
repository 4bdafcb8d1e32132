#pragma once

// The progress line of the operators' long operations (pcktool md5 and compact, launcher-publish
// release): files and bytes done of the whole, the rate over the last seconds and the time left,
// as one line for a terminal's progress line. Times are given by the caller (milliseconds of a
// steady clock), so the meter itself reads no clock.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace cli {

class ProgressMeter {
 public:
  // A total of 0 is unknown: that count is shown without its whole and no time is left to tell.
  ProgressMeter(uint64_t files_total, uint64_t bytes_total, uint64_t start_ms);

  // The counts done so far (they only grow; a smaller count is taken as it is).
  void Update(uint64_t files_done, uint64_t bytes_done, uint64_t now_ms);

  // "12/340 files, 45.2 MB/172.0 MB, 8.5 MB/s, 0:14 left"; the rate and the time left appear once
  // bytes have moved for a while.
  std::string Line() const;

  // True when the line should be drawn again at `now_ms`: at most every `period_ms`, and always
  // for the last file. Marks the drawing.
  bool Due(uint64_t now_ms, uint64_t period_ms = 200);

  uint64_t files_done() const { return files_done_; }
  uint64_t bytes_done() const { return bytes_done_; }

 private:
  double BytesPerSecond() const;

  uint64_t files_total_, bytes_total_;
  uint64_t files_done_ = 0, bytes_done_ = 0;
  uint64_t last_drawn_ = 0;
  bool drawn_ = false;
  std::deque<std::pair<uint64_t, uint64_t>> samples_;  // time, bytes: the last few seconds
};

// "512 B", "1.5 KB", "45.2 MB", "1.20 GB" (binary multiples).
std::string ByteText(uint64_t bytes);

// "0:14", "12:03", "1:02:03".
std::string DurationText(uint64_t seconds);

}  // namespace cli

#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace verify {

// The receive rate over the last few seconds, from samples of a growing byte count.
class RateMeter {
 public:
  void Sample(uint64_t now_ms, uint64_t total_bytes);
  // Bytes per second over the samples kept; 0 until they span a moment.
  double BytesPerSecond() const;

 private:
  std::deque<std::pair<uint64_t, uint64_t>> samples_;  // time, bytes
};

// "1.23 Mb/с, осталось 00:00:12" (the time left only when known).
std::string SpeedText(double bytes_per_second, uint64_t remaining_bytes);

// The log line at the end of a run: "Загружено: " and the amount and average rate.
std::string DownloadedText(uint64_t bytes);
std::string AverageRateText(uint64_t bytes, uint64_t ms);

}  // namespace verify

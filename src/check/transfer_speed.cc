/*
 * Turns byte counts and times into the amounts and rates shown during and after a run. RateMeter
 * keeps recent samples and yields a rate, which SpeedText can format with the time left; the other
 * functions format totals.
 */
#include "check/transfer_speed.h"

#include <cmath>

#include "check/run_texts.h"

namespace verify {
namespace {

constexpr uint64_t kWindowMs = 3000;
constexpr uint64_t kMinSpanMs = 300;

std::string Size(double bytes) {
  return SizeText(std::to_string(static_cast<long long>(std::llround(bytes))), 2);
}

}  // namespace

void RateMeter::Sample(uint64_t now_ms, uint64_t total_bytes) {
  // Both values must never go down, as the differences are unsigned. With samples at 0, 1000, 3000
  // and 4000 ms, the first is dropped and the span is exactly 3000.
  samples_.emplace_back(now_ms, total_bytes);
  while (samples_.size() > 2 && now_ms - samples_[1].first >= kWindowMs) samples_.pop_front();
}

double RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const auto& [t0, b0] = samples_.front();
  const auto& [t1, b1] = samples_.back();
  if (t1 - t0 < kMinSpanMs) return 0;
  return static_cast<double>(b1 - b0) * 1000.0 / static_cast<double>(t1 - t0);
}

std::string SpeedText(double bytes_per_second, uint64_t remaining_bytes) {
  std::string out = Size(bytes_per_second) + kPerSecond;
  // Below 1 byte a second the estimate would be meaninglessly long.
  if (bytes_per_second >= 1 && remaining_bytes > 0) {
    out += kTimeLeftLabel +
           ElapsedText(static_cast<int64_t>(std::ceil(remaining_bytes / bytes_per_second)));
  }
  return out;
}

std::string DownloadedText(uint64_t bytes) { return Size(static_cast<double>(bytes)); }

std::string AverageRateText(uint64_t bytes, uint64_t ms) {
  const double rate = ms > 0 ? static_cast<double>(bytes) * 1000.0 / static_cast<double>(ms) : 0;
  return Size(rate) + kPerSecond;
}

}  // namespace verify

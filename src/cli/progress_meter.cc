#include "cli/progress_meter.h"

#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// The rate is taken over this much of the recent past, so a stall shows within seconds.
constexpr uint64_t kWindowMs = 5000;
// Samples closer together than this are merged.
constexpr uint64_t kSampleMs = 100;
// A shorter span says nothing about a rate.
constexpr uint64_t kMinSpanMs = 500;

}  // namespace

ProgressMeter::ProgressMeter(uint64_t files_total, uint64_t bytes_total, uint64_t start_ms)
    : files_total_(files_total), bytes_total_(bytes_total) {
  samples_.emplace_back(start_ms, 0);
}

void ProgressMeter::Update(uint64_t files_done, uint64_t bytes_done, uint64_t now_ms) {
  files_done_ = files_done;
  bytes_done_ = bytes_done;
  if (!samples_.empty() && now_ms < samples_.back().first) now_ms = samples_.back().first;
  // One sample per kSampleMs at most (the last one moves on), so that thousands of small files a
  // second keep a few dozen samples.
  if (samples_.size() >= 2 && now_ms - samples_[samples_.size() - 2].first < kSampleMs) {
    samples_.back() = {now_ms, bytes_done};
  } else {
    samples_.emplace_back(now_ms, bytes_done);
  }
  // One sample older than the window stays, so the window is always spanned.
  while (samples_.size() > 2 && now_ms - samples_[1].first >= kWindowMs) samples_.pop_front();
}

double ProgressMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const auto& [t0, b0] = samples_.front();
  const auto& [t1, b1] = samples_.back();
  if (t1 - t0 < kMinSpanMs || b1 < b0) return 0;
  return static_cast<double>(b1 - b0) * 1000.0 / static_cast<double>(t1 - t0);
}

bool ProgressMeter::Due(uint64_t now_ms, uint64_t period_ms) {
  const bool last = files_total_ > 0 && files_done_ >= files_total_;
  if (drawn_ && !last && now_ms - last_drawn_ < period_ms) return false;
  drawn_ = true;
  last_drawn_ = now_ms;
  return true;
}

std::string ProgressMeter::Line() const {
  std::string line = std::to_string(files_done_);
  if (files_total_ > 0) line += "/" + std::to_string(files_total_);
  line += (files_total_ > 0 ? files_total_ : files_done_) == 1 ? " file, " : " files, ";
  line += ByteText(bytes_done_);
  if (bytes_total_ > 0) line += "/" + ByteText(bytes_total_);
  const double rate = BytesPerSecond();
  if (rate > 0) {
    line += ", " + ByteText(static_cast<uint64_t>(rate)) + "/s";
    if (bytes_total_ > bytes_done_) {
      const double left = static_cast<double>(bytes_total_ - bytes_done_) / rate;
      line += ", " + DurationText(static_cast<uint64_t>(std::ceil(left))) + " left";
    }
  }
  return line;
}

std::string ByteText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // Three significant digits, as far as the unit allows.
  std::snprintf(text, sizeof text,
                value < 10    ? "%.2f %s"
                : value < 100 ? "%.1f %s"
                              : "%.0f %s",
                value, units[unit]);
  return text;
}

std::string DurationText(uint64_t seconds) {
  char text[32];
  const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s));
  }
  return text;
}

}  // namespace cli

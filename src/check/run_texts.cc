// Texts of the run reports: elapsed time and sizes.
#include "check/run_texts.h"

#include <cstdio>
#include <exception>

namespace verify {

std::string ElapsedText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t hr = seconds / 3600;
  int64_t mm = (seconds - hr * 3600) / 60;
  int64_t sec = seconds - hr * 3600 - mm * 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", static_cast<long long>(hr),
                static_cast<long long>(mm), static_cast<long long>(sec));
  return buf;
}

std::string SizeText(const std::string& count, int decimals) {
  long long n = 0;
  try {
    n = std::stoll(count);
  } catch (const std::exception&) {
    n = 0;
  }
  const char* unit = " b";
  double value = static_cast<double>(n);
  if (n < 1000) {
    return std::to_string(n) + unit;
  } else if (n < 1000000) {
    value /= 1024.0;
    unit = " Kb";
  } else if (n < 1000000000) {
    value /= 1048576.0;
    unit = " Mb";
  } else {
    value /= 1073741824.0;
    unit = " Gb";
  }
  char buf[64];
  // Fixed notation while the integer part has at most 5 digits, exponent form beyond.
  if (value >= 100000.0) {
    std::snprintf(buf, sizeof buf, "%.*E", decimals, value);
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  }
  return std::string(buf) + unit;
}

}  // namespace verify

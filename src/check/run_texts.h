#pragma once

#include <cstdint>
#include <string>

namespace verify {

// Texts of the run reports.

// The elapsed-time text "HH:MM:SS" (hours may have more digits).
std::string ElapsedText(int64_t seconds);

// Sizes for reports: "999 b", "0.98 Kb", "1.00 Mb", "5.00 Gb" (binary divisors, decimal
// thresholds).
std::string SizeText(const std::string& count, int decimals);

}  // namespace verify

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace net {

// The transport's program-wide state (the download workers' results are Downloads()). Written
// by the transfers themselves; the test knobs are set through the *_test_helper.h headers.
struct TransportState {
  // The shared client's progress: the expected size of the current body, the last step shown (in
  // thousandths), and the latest position handed to the main thread with whether a hand-over is
  // still queued.
  std::atomic<int64_t> WorkExpected{0};
  std::atomic<int64_t> WorkShown{-1};
  std::atomic<int64_t> ProgressPosition{0};
  std::atomic<int64_t> ProgressMaximum{0};
  std::atomic<bool> ProgressQueued{false};
};

TransportState& Transport();

// Puts the transport back to its start: TransportState, Downloads(), the trusted certificates,
// the transfer limits, the text downloads' pauses and the limits of the shared client IdHTTP()
// (its connection and cookies stay). No transfer may be running.
void ResetTransportState();

// One name=value line (ending in '\n') per value ResetTransportState resets, names prefixed with
// "net.".
std::string DescribeTransportState();

}  // namespace net

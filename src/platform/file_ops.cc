// The parts of the file layer that are the same on every system: the test seams and what is
// built on the system's own operations.
#include "platform/file_ops.h"

#include <atomic>

#include "platform/file_ops_test_helper.h"
#include "platform/file_stream.h"

namespace platform {
namespace {

std::atomic<int64_t> g_operation_countdown{-1};
std::atomic<int64_t> g_write_countdown{-1};

// True when the countdown has run out; otherwise counts one more success.
bool CountdownRanOut(std::atomic<int64_t>& countdown) {
  int64_t left = countdown.load();
  while (left >= 0) {
    if (left == 0) return true;
    if (countdown.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace

void SetFileOperationFailureCountdown(int64_t operations) { g_operation_countdown = operations; }
bool InjectedOperationFailure() { return CountdownRanOut(g_operation_countdown); }

void SetWriteFailureCountdown(int64_t writes) { g_write_countdown = writes; }
bool InjectedWriteFailure() { return CountdownRanOut(g_write_countdown); }

std::string ReadWholeFile(std::string_view path) {
  auto stream = FileStream::Open(path, OpenMode::kReadShared);
  int64_t size = stream->Size();
  std::string data(static_cast<size_t>(size), '\0');
  int64_t got = stream->Read(data.data(), size);
  data.resize(static_cast<size_t>(got));
  return data;
}

void WriteFileAtomically(std::string_view path, std::string_view data) {
  WriteFileAtomically(path, {data});
}

}  // namespace platform

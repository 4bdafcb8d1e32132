// The parts of the file layer that are the same on every system: what is built on the system's
// own operations.
#include "platform/file_ops.h"

#include "platform/file_fault_hook.h"
#include "platform/file_stream.h"

namespace platform {

namespace file_hook {
std::atomic<FileFaultHook*> g_hook{nullptr};
}  // namespace file_hook

void InstallFileFaultHook(FileFaultHook* hook) {
  file_hook::g_hook.store(hook, std::memory_order_release);
}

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

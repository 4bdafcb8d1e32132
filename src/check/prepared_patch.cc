#include "check/prepared_patch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "net/partial_download.h"
#include "pck/entry_codec.h"
#include "pck/pck_stream.h"
#include "pck/whole_deflate.h"
#include "pck/zlib_util.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/path.h"
#include "update/delta_patch.h"
#include "update/delta_updates.h"
#include "update/engine_reporter.h"

namespace verify {
namespace {

// The copy is sent on to the disk in pieces while it is written, so that the flush before it
// replaces the client's file waits for the last piece only.
constexpr size_t kWriteBackStep = size_t{8} << 20;

struct Stopped {};

// The bases and targets of the patches being prepared, process-wide: two workers applying patches
// of files near the cap would hold over half a gigabyte.
class PatchMemory {
 public:
  // Waits until `bytes` fit beside what the others hold, or nothing else is held; false when
  // `stopping` turned true first.
  bool Take(uint64_t bytes, const std::function<bool()>& stopping) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (held_ > 0 && held_ + bytes > kPreparedPatchMemory) {
      if (stopping()) return false;
      freed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    held_ += bytes;
    return true;
  }
  void Give(uint64_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  uint64_t held_ = 0;
};

PatchMemory& Memory() {
  static PatchMemory memory;
  return memory;
}

struct HeldPatchMemory {
  uint64_t bytes = 0;
  ~HeldPatchMemory() {
    if (bytes > 0) Memory().Give(bytes);
  }
};

// The base's content; false (with `why`) when it is above the cap or cannot be read.
bool ReadBase(const PatchBase& base, std::string& content, std::string& why) {
  if (base.loose) {
    if (uint64_t(platform::FileSize(base.path)) > update::kMaxPatchContent) {
      why = "its present copy is larger than patches may be";
      return false;
    }
    content = platform::ReadWholeFile(base.path);
    return true;
  }
  if (base.entry.fileDataDecompressedSize > update::kMaxPatchContent) {
    why = "its present copy is larger than patches may be";
    return false;
  }
  pck::TPckStream archive(base.path, platform::OpenMode::kReadShared);
  pck::MemoryStream stream;
  if (!pck::ExtractEntry(archive, base.entry, stream,
                         pck::AskThrough(update::LauncherReporter()))) {
    why = "its present copy cannot be read";
    return false;
  }
  content = stream.TakeData();
  return true;
}

void WriteAll(platform::FileStream& file, const std::string& data,
              const std::function<bool()>& stopping) {
  for (size_t at = 0; at < data.size(); at += kWriteBackStep) {
    if (stopping()) throw Stopped();
    const size_t n = std::min(kWriteBackStep, data.size() - at);
    file.WriteAll(data.data() + at, static_cast<int64_t>(n));
    file.StartWriteBack();
  }
}

// An entry's bytes as the archive stores them: compressed when that makes them smaller.
std::string PackEntry(const std::string& content, bool& raw) {
  std::string packed;
  if (pck::WholeDeflateBuiltIn()) {
    packed.resize(pck::WholeDeflateBound(content.size()));
    packed.resize(pck::DeflateWhole(reinterpret_cast<const uint8_t*>(content.data()),
                                    content.size(), reinterpret_cast<uint8_t*>(packed.data()),
                                    packed.size(), pck::DeflateEffort::kQuick));
  }
  if (packed.empty()) packed = pck::DeflateAll(content, 6);
  raw = packed.size() >= content.size();
  return packed;
}

}  // namespace

void PreparePatch(net::FetchResult& r, const update::PatchEntry& patch,
                  const std::string& body_file, const PatchBase& base, const std::string& out,
                  const std::string& expected, PreparedPatch& prepared,
                  const std::function<bool()>& stopping) {
  prepared = PreparedPatch();
  // A step that is to give up touches no file: the names may belong to a later request by now.
  if (stopping()) return;
  bool created = false;
  try {
    std::string body = r.in_file ? platform::ReadWholeFile(body_file) : std::move(r.body);
    std::string().swap(r.body);  // no longer held in the pool's budget
    net::DeletePartial(body_file);
    if (body.size() != patch.size) {
      prepared.error = "the patch has " + std::to_string(body.size()) + " bytes, not " +
                       std::to_string(patch.size);
      return;
    }
    HeldPatchMemory held;
    const uint64_t base_size = base.loose
                                   ? uint64_t(std::max<int64_t>(platform::FileSize(base.path), 0))
                                   : base.entry.fileDataDecompressedSize;
    const uint64_t bytes = base_size + update::PatchTargetSize(body).value_or(0);
    if (!Memory().Take(bytes, stopping)) return;
    held.bytes = bytes;
    std::string content;
    {
      std::string base_content;
      if (!ReadBase(base, base_content, prepared.error)) return;
      if (stopping()) return;
      update::PatchResult applied = update::ApplyPatch(base_content, body, expected);
      if (!applied.content) {
        prepared.error = applied.error;
        return;
      }
      content = std::move(*applied.content);
    }
    std::string().swap(body);
    if (!base.loose) {
      prepared.size = static_cast<uint32_t>(content.size());
      std::string packed = PackEntry(content, prepared.raw);
      if (!prepared.raw) std::string().swap(content);
      const std::string& bytes_out = prepared.raw ? content : packed;
      if (stopping()) return;
      platform::CreateDirectories(platform::DirectoryOf(out));
      created = true;
      // Read back in this run only: nothing of it needs to be on the disk.
      auto file = platform::FileStream::Open(out, platform::OpenMode::kCreate);
      WriteAll(*file, bytes_out, stopping);
    } else {
      if (stopping()) return;
      platform::CreateDirectories(platform::DirectoryOf(out));
      created = true;
      auto file = platform::FileStream::Open(out, platform::OpenMode::kCreate);
      WriteAll(*file, content, stopping);
      // On disk before it takes the target's name: a crash then leaves the old file or the new
      // one, never a name without its data.
      file->Flush();
    }
    prepared.done = true;
  } catch (const Stopped&) {
  } catch (const std::bad_alloc&) {
    prepared.error = "not enough memory to apply the patch";
  } catch (const std::exception& e) {
    prepared.error = e.what();
  }
  if (!prepared.done && created) platform::DeleteFile(out);
}

net::FetchRequest PreparedPatchRequest(uint32_t line, const update::PatchEntry& patch,
                                       const std::string& body_file, PatchBase base,
                                       std::string out, std::string expected,
                                       std::shared_ptr<PreparedPatch> prepared) {
  net::FetchRequest request = update::PatchRequest(line, patch, body_file);
  request.prepare = [patch, body_file, base = std::move(base), out = std::move(out),
                     expected = std::move(expected), prepared = std::move(prepared)](
                        net::FetchResult& r, const std::function<bool()>& stopping) {
    PreparePatch(r, patch, body_file, base, out, expected, *prepared, stopping);
  };
  return request;
}

}  // namespace verify

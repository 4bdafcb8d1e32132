#include "pck/entry_codec.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pck/entry_codec_test_helper.h"
#include "pck/step_worker.h"
#include "pck/whole_inflate.h"
#include "pck/zlib_util.h"
#include "platform/error.h"

namespace pck {

namespace {

constexpr size_t kBlock = 65535;  // output block: what the destination receives at a time
// One watched step fills up to this many blocks: handing a step from one thread to another costs
// about as much as inflating a block, so each step does a small batch (well under a millisecond
// of work, far below the watchdog period; 256 KiB stays in the processor's cache).
constexpr size_t kBlocksPerStep = 4;
constexpr int64_t kInputBlock = 1 << 20;  // compressed bytes fed at a time

constexpr const char* kHungQuestion =
    "Seems like thread with unpacking file has been hanged, skip this file?";
constexpr const char* kTimeoutError = "Decompress error with timeout";

std::atomic<int64_t> g_watchdog_ms{7000};
// Entries expanding to at most this many bytes may be inflated whole (tests lower it to 0).
std::atomic<uint64_t> g_whole_limit{uint64_t{64} << 20};
std::mutex g_hook_mutex;
std::function<void(const std::atomic<bool>&)> g_step_hook;

std::function<void(const std::atomic<bool>&)> StepHook() {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  return g_step_hook;
}

// Everything one expansion's steps use. Shared between the waiting thread and the step, so a
// step that was given up keeps its decompressor and buffers until it really ends.
struct StepState {
  Inflater inflater;
  std::vector<uint8_t> input;
  // Two output buffers: a step fills one while the waiting thread hands the other (filled by the
  // step before, which has ended) to the destination.
  // (Not zero-filled: a step writes before anything reads.)
  std::unique_ptr<uint8_t[]> output[2];
  int target = 0;  // the buffer the next step fills
  size_t request = 0;
  std::atomic<bool> cancel{false};
  std::function<void(const std::atomic<bool>&)> hook;
  // Results of the last step, read by the waiting thread only after the step has ended.
  size_t produced = 0;
  bool ended = false;
  std::string error;

  void RunStep() {
    produced = 0;
    ended = false;
    error.clear();
    uint8_t* out = output[target].get();
    try {
      if (hook) hook(cancel);
      while (produced < request && !cancel) {
        size_t n = inflater.Inflate(out + produced, request - produced, &ended);
        produced += n;
        if (ended || n == 0) break;  // the end, or more input is needed
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
};

// Waits for the runner's step under the watchdog: each period that runs out asks the user; Yes
// gives the step up (it is cancelled and left to end on its own) and fails the expansion.
void WaitWatched(StepRunner& runner, std::atomic<bool>& cancel, const HungStepQuestion& skip) {
  const auto period = std::chrono::milliseconds(g_watchdog_ms.load());
  while (!runner.Wait(period)) {
    if (skip && skip()) {
      cancel = true;
      runner.Abandon();
      throw platform::Error(kTimeoutError);
    }
  }
}

// Expands `c` stored bytes read from `input` (which handles the archive's boundary itself) into
// `dest`, each step under the watchdog. More than `limit` bytes of output is an error. At most one
// step is outstanding; while it runs, the waiting thread delivers what the previous step made.
uint64_t ExpandWatched(Stream& input, uint64_t c, Stream& dest, uint64_t limit,
                       const HungStepQuestion& skip) {
  if (c == 0) return 0;
  auto state = std::make_shared<StepState>();
  // Delivered in blocks of min(65,535, stored length); a step's buffer holds a batch of blocks,
  // but no more than the recorded size needs (small entries get small buffers).
  const size_t block = static_cast<size_t>(std::min<uint64_t>(kBlock, c));
  state->request = static_cast<size_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(kBlocksPerStep * kBlock, limit)));
  state->hook = StepHook();
  StepRunner runner;
  uint64_t remaining = c;
  uint64_t total = 0;

  bool had_input = false;
  auto start_step = [&] {
    if (state->inflater.avail_in() == 0 && remaining > 0) {
      // Never more than the source still holds: a stored length may lie.
      const int64_t available = input.Size() - input.Position();
      if (available <= 0) throw platform::Error("Stream read error");
      int64_t want = static_cast<int64_t>(
          std::min<uint64_t>(std::min<uint64_t>(kInputBlock, remaining), available));
      state->input.resize(static_cast<size_t>(want));
      int64_t got = input.Read(state->input.data(), want);
      if (got <= 0) throw platform::Error("Stream read error");
      remaining -= static_cast<uint64_t>(got);
      state->inflater.SetInput(state->input.data(), static_cast<size_t>(got));
    }
    had_input = state->inflater.avail_in() > 0;
    std::unique_ptr<uint8_t[]>& buffer = state->output[state->target];
    if (!buffer) buffer.reset(new uint8_t[state->request]);
    runner.Start([state] { state->RunStep(); });
  };
  auto deliver = [&](int which, size_t produced) {
    const uint8_t* data = state->output[which].get();
    for (size_t at = 0; at < produced; at += block) {
      const size_t n = std::min(block, produced - at);
      dest.WriteBuffer(data + at, static_cast<int64_t>(n));
    }
  };

  start_step();
  for (;;) {
    WaitWatched(runner, state->cancel, skip);
    // The step has ended: its results and its buffer belong to this thread again.
    if (!state->error.empty()) throw platform::Error(state->error);
    const size_t produced = state->produced;
    const int filled = state->target;
    if (total + produced > limit) {
      throw platform::Error("Decompress error: data longer than the recorded size");
    }
    total += produced;
    bool more = !state->ended;
    if (more && produced == 0) {
      // No output: either the stored bytes are used up (the stream stops short, as a stream
      // reader would) or the decompressor cannot progress at all.
      if (remaining == 0 && state->inflater.avail_in() == 0) {
        more = false;
      } else if (had_input && state->inflater.avail_in() > 0) {
        throw platform::Error("Decompress error: no progress");
      }
    }
    if (more) {
      state->target = 1 - filled;
      start_step();
    }
    deliver(filled, produced);
    if (!more) break;
  }
  return total;
}

// One whole-buffer inflation: its buffers, shared with the step so that a step given up keeps
// them until it really ends.
struct WholeState {
  std::optional<WholeBuffer> input;
  std::optional<WholeBuffer> output;
  size_t stored = 0;
  size_t expanded = 0;
  std::atomic<bool> cancel{false};
  std::function<void(const std::atomic<bool>&)> hook;
  bool ok = false;  // read by the waiting thread only after the step has ended

  void RunStep() {
    try {
      if (hook) hook(cancel);
      if (!cancel) ok = InflateWhole(input->data(), stored, output->data(), expanded);
    } catch (const std::exception&) {
      ok = false;
    }
  }
};

// Inflates a compressed entry in one watched step when its sizes fit the budget, and writes it to
// `dest` as the stream path would. Nothing when the entry is not inflated this way (too large, no
// memory free now, stored bytes missing, data that do not expand to exactly the recorded size):
// `dest` is then untouched and the caller streams the entry through zlib, which reports damaged
// data as it always did. The step is bounded by the entry's recorded size (at most 64 MiB).
std::optional<uint64_t> ExpandWhole(TPckStream& f, const fileTableEntry& e, Stream& dest,
                                    const HungStepQuestion& skip) {
  const uint64_t c = e.fileDataCompressedSize;
  const uint64_t size = e.fileDataDecompressedSize;
  if (!WholeInflateBuiltIn() || size > g_whole_limit.load()) return std::nullopt;
  if (static_cast<uint64_t>(std::max<int64_t>(0, f.Size() - f.Position())) < c) {
    return std::nullopt;  // the archive ends early: the stream path says where
  }
  auto state = std::make_shared<WholeState>();
  state->stored = static_cast<size_t>(c);
  state->expanded = static_cast<size_t>(size);
  state->input.emplace(state->stored);
  state->output.emplace(state->expanded);
  if (!state->input->held() || !state->output->held()) return std::nullopt;  // no memory now
  if (f.Read(state->input->data(), static_cast<int64_t>(c)) != static_cast<int64_t>(c)) {
    return std::nullopt;
  }
  state->hook = StepHook();
  StepRunner runner;
  runner.Start([state] { state->RunStep(); });
  WaitWatched(runner, state->cancel, skip);
  if (!state->ok) return std::nullopt;
  // Delivered in the blocks the stream path uses.
  const size_t block = static_cast<size_t>(std::min<uint64_t>(kBlock, c));
  for (size_t at = 0; at < state->expanded; at += block) {
    dest.WriteBuffer(state->output->data() + at,
                     static_cast<int64_t>(std::min(block, state->expanded - at)));
  }
  return size;
}

}  // namespace

HungStepQuestion AskThrough(EngineReporter& reporter) {
  return [&reporter] { return reporter.SkipHungStep(kHungQuestion); };
}

void ExpandStream(TPckStream& f, Stream& dest, uint64_t c, const HungStepQuestion& skip_hung_step) {
  ExpandWatched(f, c, dest, UINT64_MAX, skip_hung_step);
}

uint64_t WriteEntryTo(TPckStream& f, const fileTableEntry& e, Stream& dest,
                      const HungStepQuestion& skip_hung_step) {
  if (e.fileDataDecompressedSize == 0) return 0;
  if (e.fileDataOffset > static_cast<uint64_t>(INT64_MAX))
    throw platform::Error("Stream seek error");
  f.Seek(static_cast<int64_t>(e.fileDataOffset));
  if (e.IsCompressed()) {
    if (std::optional<uint64_t> n = ExpandWhole(f, e, dest, skip_hung_step)) return *n;
    f.Seek(static_cast<int64_t>(e.fileDataOffset));
    return ExpandWatched(f, e.fileDataCompressedSize, dest, e.fileDataDecompressedSize,
                         skip_hung_step);
  }
  f.CopyTo(dest, e.fileDataDecompressedSize);
  return e.fileDataDecompressedSize;
}

bool ExtractEntry(TPckStream& f, const fileTableEntry& e, MemoryStream& dest,
                  const HungStepQuestion& skip_hung_step) {
  dest.Clear();
  try {
    WriteEntryTo(f, e, dest, skip_hung_step);
    dest.Seek(0);
    return true;
  } catch (const std::exception&) {
    dest.Seek(0);
    return false;
  }
}

namespace {
struct Md5Context {
  Md5Context() : ctx(EVP_MD_CTX_new()) {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
      throw platform::Error("MD5 unavailable");
    }
  }
  ~Md5Context() { EVP_MD_CTX_free(ctx); }
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx, data, size); }
  Md5Digest Final() {
    Md5Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, d.data(), &len);
    return d;
  }
  EVP_MD_CTX* ctx;
};
}  // namespace

bool EntryMD5(TPckStream& f, const fileTableEntry& e, Md5Digest& digest,
              const HungStepQuestion& skip_hung_step) {
  try {
    Md5Context md5;
    SinkStream sink([&md5](const uint8_t* data, size_t size) { md5.Update(data, size); });
    WriteEntryTo(f, e, sink, skip_hung_step);
    digest = md5.Final();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool BatchableEntry(const fileTableEntry& e) {
  return e.IsCompressed() && e.fileDataDecompressedSize > 0 &&
         e.fileDataDecompressedSize <= kBatchEntryLimit &&
         e.fileDataCompressedSize <= kBatchEntryLimit &&
         e.fileDataDecompressedSize <= g_whole_limit.load() && WholeInflateBuiltIn();
}

namespace {
// One batch of whole inflations: shared with the step so that a step given up keeps its buffers.
struct BatchState {
  std::vector<uint8_t> input;            // the entries' stored bytes, one after the other
  std::vector<size_t> at, stored, size;  // per entry in the batch: where, how long, expanded
  std::vector<size_t> index;             // the entry's place in the caller's list
  std::vector<std::string> digests;      // by place in the batch; empty: not done
  size_t largest = 0;
  std::atomic<bool> cancel{false};
  std::function<void(const std::atomic<bool>&)> hook;

  void RunStep() {
    try {
      WholeBuffer out(largest);
      if (!out.held()) return;
      for (size_t i = 0; i < at.size() && !cancel; ++i) {
        if (hook) hook(cancel);  // as before each entry's own step
        if (cancel) break;
        if (!InflateWhole(input.data() + at[i], stored[i], out.data(), size[i])) continue;
        Md5Context md5;
        md5.Update(out.data(), size[i]);
        digests[i] = Md5Hex(md5.Final());
      }
    } catch (const std::exception&) {
      // What is not done is left to the single-entry path.
    }
  }
};
}  // namespace

std::vector<std::string> EntriesMD5Hex(TPckStream& f, const std::vector<fileTableEntry>& entries,
                                       const HungStepQuestion& skip_hung_step) {
  std::vector<std::string> out(entries.size());
  auto state = std::make_shared<BatchState>();
  const int64_t archive = f.Size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const fileTableEntry& e = entries[i];
    if (!BatchableEntry(e)) continue;
    const size_t c = e.fileDataCompressedSize;
    if (state->input.size() + c > kBatchStoredLimit) continue;
    if (e.fileDataOffset > static_cast<uint64_t>(archive) ||
        static_cast<uint64_t>(archive) - e.fileDataOffset < c) {
      continue;  // the archive ends early: the single-entry path says where
    }
    const size_t at = state->input.size();
    state->input.resize(at + c);
    f.Seek(static_cast<int64_t>(e.fileDataOffset));
    if (f.Read(state->input.data() + at, static_cast<int64_t>(c)) != static_cast<int64_t>(c)) {
      state->input.resize(at);
      continue;
    }
    state->at.push_back(at);
    state->stored.push_back(c);
    state->size.push_back(e.fileDataDecompressedSize);
    state->index.push_back(i);
    state->largest = std::max<size_t>(state->largest, e.fileDataDecompressedSize);
  }
  if (state->at.empty()) return out;
  state->digests.resize(state->at.size());
  state->hook = StepHook();
  StepRunner runner;
  runner.Start([state] { state->RunStep(); });
  WaitWatched(runner, state->cancel, skip_hung_step);
  for (size_t k = 0; k < state->index.size(); ++k) out[state->index[k]] = state->digests[k];
  return out;
}

std::string EntryMD5Hex(TPckStream& f, const fileTableEntry& e,
                        const HungStepQuestion& skip_hung_step) {
  Md5Digest d;
  if (!EntryMD5(f, e, d, skip_hung_step)) return std::string();
  return Md5Hex(d);
}

uint64_t ExpandToStream(Stream& source, Stream& dest, uint64_t count, uint64_t max_output) {
  if (count == 0) return 0;
  const size_t block = static_cast<size_t>(std::min<uint64_t>(kBlock, count));
  // A small body needs no megabyte cleared for it (a read past `count` just takes more rounds).
  const size_t input_block =
      static_cast<size_t>(std::min<uint64_t>(kInputBlock, std::max<uint64_t>(count, 64 * 1024)));
  std::vector<uint8_t> input(input_block);
  std::vector<uint8_t> output(block);
  Inflater inflater;
  const int64_t start = source.Position();
  int64_t consumed_reads = 0;
  uint64_t total = 0;
  bool ended = false;
  while (!ended) {
    if (inflater.avail_in() == 0) {
      int64_t got = source.Read(input.data(), static_cast<int64_t>(input_block));
      if (got <= 0) throw platform::Error("Decompress error: unexpected end of compressed data");
      consumed_reads += got;
      inflater.SetInput(input.data(), static_cast<size_t>(got));
    }
    size_t n = inflater.Inflate(output.data(), block, &ended);
    if (n > 0) {
      if (total + n > max_output) throw platform::Error("Decompress error: data too long");
      dest.WriteBuffer(output.data(), static_cast<int64_t>(n));
      total += n;
    }
  }
  // Leave the source just past the zlib stream, whatever was read ahead.
  try {
    source.Seek(start + consumed_reads - static_cast<int64_t>(inflater.avail_in()));
  } catch (const std::exception&) {
  }
  return total;
}

uint64_t GetUnzippedSize(Stream& source) {
  int64_t position = 0;
  try {
    if (source.Size() == 0) return 0;
    position = source.Position();
  } catch (const std::exception&) {
    return 0;
  }
  uint64_t result = 0;
  try {
    SinkStream counter([](const uint8_t*, size_t) {});
    result = ExpandToStream(source, counter, kBlock);
  } catch (const std::exception&) {
    result = 0;
  }
  try {
    source.Seek(position);
  } catch (const std::exception&) {
  }
  return result;
}

std::string Md5Hex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Md5Digest Md5Of(std::string_view data) {
  Md5Context md5;
  md5.Update(data.data(), data.size());
  return md5.Final();
}

void SetWatchdogPeriodForTesting(std::chrono::milliseconds period) {
  g_watchdog_ms = period.count();
}

void SetWholeInflateLimitForTesting(uint64_t bytes) { g_whole_limit = bytes; }

void SetStepHookForTesting(std::function<void(const std::atomic<bool>& cancel)> hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_step_hook = std::move(hook);
}

}  // namespace pck

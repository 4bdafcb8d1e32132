/*
 * Reads client items, loose or packed in an archive, as blocks handed to a sink, and builds MD5
 * hashes and compressed copies on top of that. ContentReader chooses between a plain read, a copy
 * of stored bytes, expansion in one piece and a zlib stream. The writing side makes a similar
 * choice: whole compression takes memory from a budget shared by all threads, and the streaming
 * writer needs only a block. A reader keeps its buffers and its open archive between calls, so
 * threads must not use one reader at the same time.
 */
#include "item_content.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "pck/whole_deflate.h"
#include "pck/whole_inflate.h"
#include "platform/error.h"
#include "platform/file_stream.h"
#include "update/md5.h"

namespace publish {
namespace {

// The size of the read and output buffers, and the most a sink receives in one call.
constexpr size_t kBlock = 256 * 1024;
// Entries up to this size are inflated whole when memory allows (much faster than zlib's stream).
constexpr uint64_t kWholeMax = uint64_t{64} << 20;
// Files up to this size are compressed whole when the build can (libdeflate: no larger than zlib's
// level 9 in a fraction of its time); larger ones, and every file of builds without it, stream
// through zlib at level 9.
constexpr uint64_t kWholeDeflateMax = uint64_t{64} << 20;
// The memory whole compression may hold at once over every thread, a file's bytes and its copy
// together: two files of up to about 40 MiB side by side, a larger one alone.
constexpr uint64_t kWholeDeflateBudget = uint64_t{160} << 20;

// Takes `bytes` of the whole-compression budget for its lifetime, waiting while other threads
// hold too much of it. A thread takes once per file and never while it holds a share, and a share
// is taken whenever nothing else is held, so every wait ends.
class BudgetShare {
 public:
  explicit BudgetShare(uint64_t bytes) : bytes_(bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 100 MiB held, a request for 60 enters and one for 61 waits. The test for 0 admits a
    // request larger than the whole budget, which would otherwise wait forever.
    freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes_ <= kWholeDeflateBudget; });
    used_ += bytes_;
  }
  ~BudgetShare() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= bytes_;
    }
    // Wakes all waiters because they want different amounts: the first one woken may still not fit
    // while another does.
    freed_.notify_all();
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  // Static, so all shares in the process count against the same total.
  static inline std::mutex mutex_;
  static inline std::condition_variable freed_;
  static inline uint64_t used_ = 0;
  const uint64_t bytes_;
};

bool CompressedWhole(uint64_t size) {
  return pck::WholeDeflateBuiltIn() && size <= kWholeDeflateMax;
}

// Writes `data` compressed whole, as one zlib stream, to `path`; the caller holds the budget for
// the copy (WholeDeflateBound of the size).
void WriteWholeCopy(const std::string& path, std::string_view data) {
  const size_t room = pck::WholeDeflateBound(data.size());
  // Plain new leaves the bytes uninitialized, which spares filling a buffer that is about to be
  // overwritten.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[room]);
  const size_t size = pck::DeflateWhole(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                        copy.get(), room);
  // Even empty input makes a zlib stream of a few bytes, so 0 can stand for failure.
  if (size == 0) throw platform::Error("Compression failed");
  std::ofstream out(path, std::ios::binary);
  if (!out) throw platform::Error("Cannot create file \"" + path + "\"");
  out.write(reinterpret_cast<const char*>(copy.get()), std::streamsize(size));
  // Closing flushes the stream's buffer, so a full disk may show up only in the test after it.
  out.close();
  if (!out) throw platform::Error("Cannot write file \"" + path + "\"");
}

// Streams zlib (level 9) output into a file.
class ZlibFileWriter {
 public:
  explicit ZlibFileWriter(const std::string& path) : path_(path), out_(path, std::ios::binary) {
    if (!out_) throw platform::Error("Cannot create file \"" + path + "\"");
    if (deflateInit(&zs_, 9) != Z_OK) throw platform::Error("Cannot start compression");
    buffer_.resize(kBlock);
  }
  ~ZlibFileWriter() { deflateEnd(&zs_); }

  void Write(const char* data, size_t size) { Pump(data, size, Z_NO_FLUSH); }

  // Must follow the last Write: the destructor frees zlib's state but does not write the end of
  // the stream.
  void Finish() {
    Pump(nullptr, 0, Z_FINISH);
    out_.close();
    if (!out_) throw platform::Error("Cannot write file \"" + path_ + "\"");
  }

 private:
  void Pump(const char* data, size_t size, int flush) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    // uInt can be narrower than size_t; callers in this code pass at most kBlock bytes.
    zs_.avail_in = uInt(size);
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      zs_.avail_out = uInt(buffer_.size());
      int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) throw platform::Error("Compression failed");
      out_.write(buffer_.data(), std::streamsize(buffer_.size() - zs_.avail_out));
      if (!out_) throw platform::Error("Cannot write file \"" + path_ + "\"");
      // While data is coming, a completely filled output buffer may mean more is pending, so the
      // loop goes on until room is left over. When finishing, only the end of the stream stops it.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : zs_.avail_in == 0 && zs_.avail_out != 0) break;
    }
  }

  std::string path_;
  std::ofstream out_;
  z_stream zs_{};
  std::vector<char> buffer_;
};

}  // namespace

ContentReader::ContentReader(const ClientScan& scan) : scan_(scan), in_(kBlock), out_(kBlock) {}

void ContentReader::Read(const ClientItem& item, const Sink& sink) {
  // A negative archive index marks a loose file; otherwise it is a position in the scan's
  // archives.
  if (item.archive < 0) {
    ReadLoose(item, sink);
  } else {
    ReadEntry(item, sink);
  }
}

void ContentReader::ReadLoose(const ClientItem& item, const Sink& sink) {
  auto file = platform::FileStream::Open(item.source, platform::OpenMode::kReadShared);
  for (;;) {
    int64_t got = file->Read(in_.data(), int64_t(in_.size()));
    if (got > 0) sink(in_.data(), size_t(got));
    // A short read ends the loop. It can mean the end or a failure, which the position check below
    // tells apart.
    if (got < int64_t(in_.size())) break;
  }
  if (file->Position() < file->Size()) {
    throw platform::Error("Cannot read file \"" + item.source + "\"");
  }
}

void ContentReader::ReadEntry(const ClientItem& item, const Sink& sink) {
  const ClientArchive& archive = scan_.archives[size_t(item.archive)];
  if (open_archive_ != item.archive) {
    archive_.reset();
    // Cleared before the new archive is opened: if that throws, the next call must not take the
    // old index for an open archive.
    open_archive_ = -1;
    archive_ = std::make_unique<pck::TPckStream>(archive.path, platform::OpenMode::kReadShared);
    open_archive_ = item.archive;
  }
  const pck::fileTableEntry& e = item.entry;
  const std::string where = "element\\" + archive.pckname + ".pck: " + item.name;
  archive_->Seek(int64_t(e.fileDataOffset));
  uint64_t left = e.StoredLength();
  if (!e.IsCompressed()) {
    while (left > 0) {
      int64_t want = int64_t(std::min<uint64_t>(left, in_.size()));
      if (archive_->Read(in_.data(), want) != want) {
        throw platform::Error(where + ": the archive ends inside the entry's data");
      }
      sink(in_.data(), size_t(want));
      left -= uint64_t(want);
    }
    return;
  }
  // False means the sink has received nothing, so the streaming path can start from the first
  // byte. The seek below undoes whatever the attempt has read.
  if (ReadEntryWhole(e, sink)) return;
  archive_->Seek(int64_t(e.fileDataOffset));
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw platform::Error("Cannot start expansion");
  // Releases zlib's state on every way out, including an exception thrown by the sink.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  uint64_t produced = 0;
  bool ended = false;
  while (!ended) {
    if (zs.avail_in == 0) {
      if (left == 0) break;
      int64_t want = int64_t(std::min<uint64_t>(left, in_.size()));
      if (archive_->Read(in_.data(), want) != want) {
        throw platform::Error(where + ": the archive ends inside the entry's data");
      }
      left -= uint64_t(want);
      zs.next_in = reinterpret_cast<Bytef*>(in_.data());
      zs.avail_in = uInt(want);
    }
    zs.next_out = reinterpret_cast<Bytef*>(out_.data());
    zs.avail_out = uInt(out_.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible this time, so it is not treated as
    // damage.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      throw platform::Error(where + ": the entry's data are damaged");
    }
    size_t got = out_.size() - zs.avail_out;
    produced += got;
    // Checked before the sink sees the block, so a sink is not given more than the recorded size.
    if (produced > e.fileDataDecompressedSize) {
      throw platform::Error(where + ": the entry expands past its recorded size");
    }
    if (got > 0) sink(out_.data(), got);
    ended = rc == Z_STREAM_END;
    // No progress and no input left: the stream is cut short. Leaving the loop lets the check
    // below report it.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) break;
  }
  if (!ended || produced != e.fileDataDecompressedSize) {
    throw platform::Error(where + ": the entry's data end before its recorded size");
  }
}

bool ContentReader::ReadEntryWhole(const pck::fileTableEntry& e, const Sink& sink) {
  const uint64_t stored = e.fileDataCompressedSize;
  const uint64_t size = e.fileDataDecompressedSize;
  if (!pck::WholeInflateBuiltIn() || size > kWholeMax) return false;
  pck::WholeBuffer input{static_cast<size_t>(stored)};
  pck::WholeBuffer output{static_cast<size_t>(size)};
  if (!input.held() || !output.held()) return false;
  // Failures here return false rather than throw; the streaming path then meets the same data and
  // raises the error that names the entry.
  if (archive_->Read(input.data(), int64_t(stored)) != int64_t(stored)) return false;
  if (!pck::InflateWhole(input.data(), size_t(stored), output.data(), size_t(size))) return false;
  // The sink is called only after the whole entry has expanded, which is what makes the fallback
  // possible.
  for (uint64_t done = 0; done < size; done += kBlock) {
    sink(reinterpret_cast<const char*>(output.data()) + done,
         size_t(std::min<uint64_t>(kBlock, size - done)));
  }
  return true;
}

// The hash is of the expanded content on every path, whether or not a copy is written.
std::string HashItem(ContentReader& reader, const ClientItem& item, const std::string& copy_path) {
  update::Md5 md5;
  if (copy_path.empty()) {
    reader.Read(item, [&](const char* data, size_t size) { md5.Update(data, size); });
    return md5.FinishHex();
  }
  if (CompressedWhole(item.size)) {
    // Taken before the content is read, as it covers both the content and the compressed copy. The
    // share is returned when this block ends.
    BudgetShare share(item.size + pck::WholeDeflateBound(size_t(item.size)));
    const std::string content = ReadItem(reader, item);
    WriteWholeCopy(copy_path, content);
    return update::Md5Hex(content);
  }
  ZlibFileWriter writer(copy_path);
  // One pass feeds the hash and the copy, so a large item is read once and not held in memory.
  reader.Read(item, [&](const char* data, size_t size) {
    md5.Update(data, size);
    writer.Write(data, size);
  });
  writer.Finish();
  return md5.FinishHex();
}

std::string ReadItem(ContentReader& reader, const ClientItem& item) {
  std::string data;
  data.reserve(size_t(item.size));
  reader.Read(item, [&](const char* bytes, size_t size) { data.append(bytes, size); });
  return data;
}

void WriteCompressedCopy(const std::string& copy_path, std::string_view data) {
  if (CompressedWhole(data.size())) {
    // Counts only the compressed copy, since the caller already holds `data`.
    BudgetShare share(pck::WholeDeflateBound(data.size()));
    WriteWholeCopy(copy_path, data);
    return;
  }
  ZlibFileWriter writer(copy_path);
  // Empty data skips the loop, and Finish still writes a complete, empty zlib stream.
  for (size_t done = 0; done < data.size(); done += kBlock) {
    const size_t n = std::min(kBlock, data.size() - done);
    writer.Write(data.data() + done, n);
  }
  writer.Finish();
}

}  // namespace publish

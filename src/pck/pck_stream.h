#pragma once

// TPckStream: one archive's .pck file and its .pkx continuation as one sequence of logical
// offsets. Byte n of the archive is byte n of the .pck file below PKX_BOUNDARY and byte
// n - PKX_BOUNDARY of the .pkx file from there on. Also usable as a plain file stream for files
// shorter than PKX_BOUNDARY.
//
// Generic consumers reach the bytes through Read/Write only: seeking the underlying .pck file
// directly would bypass the boundary mapping.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pck/format.h"
#include "pck/stream.h"
#include "platform/file_stream.h"

namespace pck {

class TPckStream : public Stream {
 public:
  // Opens or creates `fname` (program path) in `mode`, then reads the version (the last four
  // bytes of the logical archive; DEFAULT_VERSION for kCreate) and the safe header. A replace by
  // a compacted copy that a kill cut off is finished first (FinishArchiveReplace). Raises
  // platform::Error when the file cannot be opened or created, or that replace cannot finish.
  TPckStream(std::string_view fname, platform::OpenMode mode);
  // Closes the .pkx file, then the .pck file.
  ~TPckStream() override;
  TPckStream(const TPckStream&) = delete;
  TPckStream& operator=(const TPckStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Position() const override;
  void Seek(int64_t position) override;
  // The .pck file's size plus, when it is open, the .pkx file's size.
  int64_t Size() const override;
  // Above PKX_BOUNDARY: sets the .pkx file's size. At or below: closes and deletes a .pkx file
  // (when the archive reached past the boundary) and sets the .pck file's size.
  void SetSize(int64_t size) override;

  // Copies `cnt` bytes from the position into `dest` (the split at PKX_BOUNDARY is handled);
  // raises "Stream read error" when the archive ends early. The number copied.
  int64_t CopyTo(Stream& dest, int64_t cnt);
  // Copies up to `cnt` bytes from this stream into `dest` in chunks of at most 65,535 bytes;
  // stops early when a read returns nothing. The number read.
  int64_t CopyToPck(TPckStream& dest, int64_t cnt);
  // Copies up to `cnt` bytes from `source`'s position into this stream, same chunking.
  int64_t CopyFromStream(Stream& source, int64_t cnt);

  // Opens the .pkx file when the .pck file has reached PKX_BOUNDARY (creating it empty if
  // missing); does nothing otherwise or when it is open already.
  void AssignPkxFile();

  // Pushes both files' data to the disk.
  void Flush();
  // Starts writing both files' data to the disk without waiting (platform::FileStream).
  void StartWriteBack();

  uint32_t Version() const { return Version_; }
  // For a stream created to hold a copy of an archive of another version (compaction): the
  // version whose forms the table writer then uses.
  void OverrideVersion(uint32_t version) { Version_ = version; }
  bool hasSafeHeader() const { return m_bHasSafeHeader; }
  SAFEFILEHEADER SafeHeader() const { return m_safeHeader; }
  SAFEFILEHEADER1 SafeHeader1() const { return m_safeHeader1; }

  // Plain values kept for the check engine; the stream never acts on them.
  bool Changed() const { return Changed_; }
  void SetChanged(bool changed) { Changed_ = changed; }
  int64_t FileTableOffset() const { return FileTableOffset_; }
  void SetFileTableOffset(int64_t offset) { FileTableOffset_ = offset; }

  const std::string& PckFileName() const { return PckFileName_; }
  // PckFileName without its last four characters, plus ".pkx".
  std::string PkxFileName() const;
  platform::OpenMode FileMode() const { return FileMode_; }

  // The raw files, for the expansion routine: the .pck file, and the .pkx file or nullptr.
  platform::FileStream& PckFile() { return *pck_; }
  platform::FileStream* PkxFile() { return PkxFile_.get(); }

 private:
  int64_t Transfer(void* read_buffer, const void* write_buffer, int64_t count);

  std::unique_ptr<platform::FileStream> pck_;
  std::unique_ptr<platform::FileStream> PkxFile_;
  std::string PckFileName_;
  platform::OpenMode FileMode_;
  bool Changed_ = false;
  int64_t FileTableOffset_ = 0;
  uint32_t Version_ = 0;
  SAFEFILEHEADER m_safeHeader;
  SAFEFILEHEADER1 m_safeHeader1;
  bool m_bHasSafeHeader = false;
  std::vector<char> copy_buffer_;  // the one 64 KiB buffer of the chunked copies
};

}  // namespace pck

/*
 * Maps one logical offset onto two files, with PKX_BOUNDARY as the dividing point. Seek places
 * both file positions so that their sum is the logical position, and the read, write and copy
 * paths rely on that to choose a file or split a request. The second file is opened lazily through
 * AssignPkxFile, once the first has reached the boundary. Opening reads the version before the
 * safe header, because the version decides the header's layout.
 */
#include "pck/pck_stream.h"

#include <algorithm>
#include <vector>

#include "pck/archive_replace.h"
#include "pck/coding.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace pck {

namespace {
constexpr int64_t kChunk = 65535;  // largest step of the chunked copies

// A compaction killed while its copy replaced the archive is finished before the archive is
// opened: until then its .pck and .pkx need not belong together.
std::unique_ptr<platform::FileStream> OpenArchiveFile(std::string_view fname,
                                                      platform::OpenMode mode) {
  FinishArchiveReplace(fname);
  return platform::FileStream::Open(fname, mode);
}
}  // namespace

TPckStream::TPckStream(std::string_view fname, platform::OpenMode mode)
    : pck_(OpenArchiveFile(fname, mode)), PckFileName_(fname), FileMode_(mode) {
  if (mode == platform::OpenMode::kCreate) {
    Version_ = DEFAULT_VERSION;
  } else {
    // The .pkx file has to be open before Size is taken, or the version would come from the end of
    // the .pck file instead of the end of the whole archive.
    if (pck_->Size() >= PKX_BOUNDARY) AssignPkxFile();
    int64_t size = Size();
    if (size >= 4) {
      uint8_t word[4];
      Seek(size - 4);
      if (Read(word, 4) == 4) Version_ = DecodeFixed32(word);
    }
    Seek(0);
  }
  if (pck_->Size() >= kSafeHeaderSize) {
    uint8_t header[kSafeHeaderSize];
    // The header lies at the start of the .pck file, so it is read there directly; the final
    // Seek(0) puts the logical position back.
    pck_->Seek(0);
    if (pck_->Read(header, kSafeHeaderSize) == kSafeHeaderSize) {
      if (Version_ < VERSION_2_3) {
        m_safeHeader = SAFEFILEHEADER::DecodeFrom(header);
        m_bHasSafeHeader = m_safeHeader.tag1 == SAFE_TAG_1;
      } else {
        m_safeHeader1 = SAFEFILEHEADER1::DecodeFrom(header);
        m_bHasSafeHeader = m_safeHeader1.tag1 == SAFE_TAG_1;
      }
    }
  }
  Seek(0);
}

TPckStream::~TPckStream() {
  PkxFile_.reset();
  pck_.reset();
}

std::string TPckStream::PkxFileName() const {
  std::string base =
      PckFileName_.size() >= 4 ? PckFileName_.substr(0, PckFileName_.size() - 4) : std::string();
  return base + ".pkx";
}

void TPckStream::AssignPkxFile() {
  if (PkxFile_ || pck_->Size() < PKX_BOUNDARY) return;
  std::string name = PkxFileName();
  if (!platform::FileExists(name)) {
    platform::FileStream::Open(name, platform::OpenMode::kCreate);  // created empty, closed
  }
  // Reopened in the archive's own mode, so a file just created above is not held in create mode on
  // behalf of a reader.
  PkxFile_ = platform::FileStream::Open(name, FileMode_);
}

int64_t TPckStream::Position() const {
  // The sum is right because one term is fixed: below the boundary the .pkx position is 0, and
  // from the boundary on the .pck position is PKX_BOUNDARY.
  return pck_->Position() + (PkxFile_ ? PkxFile_->Position() : 0);
}

void TPckStream::Seek(int64_t position) {
  if (position < 0) throw platform::Error("Stream seek error");
  if (position < PKX_BOUNDARY) {
    // Without this rewind, an earlier .pkx offset would still be added to the logical position.
    if (PkxFile_) PkxFile_->Seek(0);
    pck_->Seek(position);
    return;
  }
  AssignPkxFile();
  if (PkxFile_) {
    pck_->Seek(PKX_BOUNDARY);
    PkxFile_->Seek(position - PKX_BOUNDARY);
  } else {
    // An archive that never reached the boundary: reads there find nothing.
    pck_->Seek(position);
  }
}

// Shared by Read and Write: whichever buffer is non-null sets the direction. Returns the bytes
// moved, which may be fewer than asked, and 0 for a count of zero or less.
int64_t TPckStream::Transfer(void* read_buffer, const void* write_buffer, int64_t count) {
  if (count <= 0) return 0;
  auto op = [&](platform::FileStream& file, int64_t offset, int64_t n) -> int64_t {
    if (read_buffer) return file.Read(static_cast<char*>(read_buffer) + offset, n);
    return file.Write(static_cast<const char*>(write_buffer) + offset, n);
  };
  int64_t pos = Position();
  if (pos >= PKX_BOUNDARY) {
    AssignPkxFile();
    if (PkxFile_) return op(*PkxFile_, 0, count);
    if (write_buffer) return 0;  // never grow a short .pck file past the boundary
    return op(*pck_, 0, count);
  }
  if (pos + count > PKX_BOUNDARY) {
    // Ten bytes from PKX_BOUNDARY - 4 split into 4 for the .pck file and 6 for the .pkx file,
    // starting at its byte 0.
    int64_t first = PKX_BOUNDARY - pos;
    int64_t n1 = op(*pck_, 0, first);
    // A short first part ends the transfer; going on would leave a gap in the middle of the data.
    if (n1 < first) return n1;
    // Must follow the first part: a write may only now have brought the .pck file to the boundary,
    // and before that this call would do nothing.
    AssignPkxFile();
    if (!PkxFile_) return n1;
    PkxFile_->Seek(0);
    return n1 + op(*PkxFile_, first, count - first);
  }
  return op(*pck_, 0, count);
}

int64_t TPckStream::Read(void* buffer, int64_t count) { return Transfer(buffer, nullptr, count); }

int64_t TPckStream::Write(const void* buffer, int64_t count) {
  return Transfer(nullptr, buffer, count);
}

int64_t TPckStream::Size() const { return pck_->Size() + (PkxFile_ ? PkxFile_->Size() : 0); }

void TPckStream::SetSize(int64_t size) {
  if (size < 0) throw platform::Error("Stream size error");
  // A size of exactly PKX_BOUNDARY takes the path below, since the .pck file alone can hold it.
  if (size > PKX_BOUNDARY) {
    AssignPkxFile();
    if (!PkxFile_) throw platform::Error("Cannot extend a short archive past the .pkx boundary");
    PkxFile_->SetSize(size - PKX_BOUNDARY);
    return;
  }
  if (Size() > PKX_BOUNDARY && PkxFile_) {
    std::string name = PkxFileName();
    // Taken while the .pkx file is still open, because its offset is part of the position. The
    // file is then closed before it is deleted.
    int64_t pos = Position();
    PkxFile_.reset();
    platform::DeleteFile(name);
    pck_->Seek(std::min<int64_t>(pos, PKX_BOUNDARY));
  }
  pck_->SetSize(size);
}

int64_t TPckStream::CopyTo(Stream& dest, int64_t cnt) {
  if (cnt <= 0) return 0;
  return dest.CopyFrom(*this, cnt);
}

namespace {
// The chunked copy shared by CopyToPck and CopyFromStream: stops when a read returns nothing.
int64_t ChunkedCopy(Stream& from, Stream& to, int64_t cnt, std::vector<char>& buffer) {
  if (cnt <= 0) return 0;
  // Allocated by the first copy and reused by later ones through the caller's vector.
  if (buffer.empty()) buffer.resize(64 * 1024);
  int64_t done = 0;
  while (done < cnt) {
    int64_t n = from.Read(buffer.data(), std::min(kChunk, cnt - done));
    if (n <= 0) break;
    to.WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}
}  // namespace

int64_t TPckStream::CopyToPck(TPckStream& dest, int64_t cnt) {
  // File to file: each piece that lies within one file on both sides is copied by the system
  // (no trip through user memory), which is what makes compaction run at the speed of a copy.
  int64_t done = 0;
  while (done < cnt) {
    const int64_t from = Position();
    const int64_t to = dest.Position();
    // The piece is cut to the nearer boundary of the two sides. With the source at PKX_BOUNDARY -
    // 4, the destination at PKX_BOUNDARY - 3 and 8 bytes to copy, the pieces are 3, 1 and 4.
    int64_t n = cnt - done;
    platform::FileStream* src = pck_.get();
    if (from >= PKX_BOUNDARY) {
      AssignPkxFile();
      // A source without a .pkx file has simply ended, so the count so far is returned; a
      // destination without one cannot take the bytes, which is an error.
      if (!PkxFile_) break;
      src = PkxFile_.get();
    } else {
      n = std::min(n, PKX_BOUNDARY - from);
    }
    platform::FileStream* dst = dest.pck_.get();
    if (to >= PKX_BOUNDARY) {
      dest.AssignPkxFile();
      if (!dest.PkxFile_) throw platform::Error("Stream write error");
      dst = dest.PkxFile_.get();
    } else {
      n = std::min(n, PKX_BOUNDARY - to);
    }
    const int64_t got = src->CopyRangeTo(*dst, n);
    // A negative result counts as nothing copied, and as it is less than n it goes through the
    // short-copy check below.
    done += std::max<int64_t>(got, 0);
    if (got < n) {
      // Short: the end of this archive, or a failed write.
      if (src->Position() < src->Size()) throw platform::Error("Stream write error");
      break;
    }
  }
  return done;
}

int64_t TPckStream::CopyFromStream(Stream& source, int64_t cnt) {
  return ChunkedCopy(source, *this, cnt, copy_buffer_);
}

void TPckStream::Flush() {
  pck_->Flush();
  if (PkxFile_) PkxFile_->Flush();
}

void TPckStream::StartWriteBack() {
  pck_->StartWriteBack();
  if (PkxFile_) PkxFile_->StartWriteBack();
}

}  // namespace pck

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_scan.h"
#include "pck/pck_stream.h"

namespace publish {

// Reads the bytes of client files, loose or inside archives (expanded). One per thread: it keeps
// the archive it last read open.
class ContentReader {
 public:
  using Sink = std::function<void(const char* data, size_t size)>;

  explicit ContentReader(const ClientScan& scan);

  // Feeds the item's bytes to `sink` block by block. Raises platform::Error when the file cannot
  // be read or an entry's data are damaged (do not expand to the recorded size).
  void Read(const ClientItem& item, const Sink& sink);

 private:
  void ReadLoose(const ClientItem& item, const Sink& sink);
  void ReadEntry(const ClientItem& item, const Sink& sink);
  // Inflates a compressed entry in one piece from the archive's position and feeds it to `sink`;
  // false (nothing fed) when it does not fit the memory budget or does not expand to exactly its
  // recorded size: the stream path then reads it and says what is wrong.
  bool ReadEntryWhole(const pck::fileTableEntry& e, const Sink& sink);

  const ClientScan& scan_;
  int open_archive_ = -1;
  std::unique_ptr<pck::TPckStream> archive_;
  std::vector<char> in_;
  std::vector<char> out_;
};

// The item's MD5 (32 upper-case digits). With `copy_path` (a native path) not empty, its
// compressed copy (WriteCompressedCopy) is written there as well, in the same pass. Raises
// platform::Error.
std::string HashItem(ContentReader& reader, const ClientItem& item, const std::string& copy_path);

// The item's bytes in memory (for files small enough to keep while deciding whether to copy).
std::string ReadItem(ContentReader& reader, const ClientItem& item);

// Writes `data` as one zlib stream to the native path `copy_path`, as small as zlib's level 9
// makes it: compressed whole when the build has a whole-buffer compressor and the file is not too
// large (memory stays bounded), else streamed through zlib at level 9.
void WriteCompressedCopy(const std::string& copy_path, std::string_view data);

}  // namespace publish

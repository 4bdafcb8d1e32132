// Feeds arbitrary bytes to the list reader after the key step, so that they reach the inflater,
// the UTF-16LE decoder and the line splitter; a list that parses must survive a write and a
// read-back unchanged, and its names must survive escaping. Its lines, merged as an update run
// merges them, give every name once, found where it stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_run.h"
#include "platform/text.h"
#include "update/encode_path.h"
#include "update/list_file.h"
#include "update/list_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> list;
  // A bound below the real one keeps runs fast; the code path is the same.
  if (!update::ParseListData(bytes, list, int64_t(1) << 22)) return 0;
  for (const std::string& line : list) {
    std::string name, value;
    update::SplitListLine(line, name, value);
    const std::string path = update::UnescapeListName(name);
    if (update::IsSafeListName(path)) {
      try {
        update::EncodePath(path);
      } catch (const std::exception&) {
        __builtin_trap();  // a safe name always has a server-side name
      }
    }
  }
  // The same lines, handed over as they are read, merged twice over (the second time as a later
  // list that changes or removes each name).
  std::vector<std::string> merged;
  verify::UpdateListMerge merge(merged);
  if (!update::ParseListLines(
          bytes, [&](std::string& line) { return merge.Add(line); }, int64_t(1) << 22)) {
    __builtin_trap();
  }
  merge.EndList();
  for (std::string line : list) {
    if (size % 2 == 0) line = line.substr(0, line.find('=') + 1);
    if (!merge.Add(line)) __builtin_trap();
  }
  merge.EndList();
  for (size_t at = 0; at < merged.size(); ++at) {
    const size_t eq = merged[at].find('=');
    if (eq == 0 || eq == std::string::npos || eq + 1 == merged[at].size()) __builtin_trap();
    if (merge.Find(merged[at].substr(0, eq)) != at) __builtin_trap();
  }
  // Lines never hold line breaks, so writing and reading back gives the same lines.
  pck::ProtectKeyRec key;
  key.Level = 2;
  key.Key1 = uint32_t(size);
  std::string file = update::EncodeListFile(list, key);
  update::XorWithKey(file, update::DeriveListKey(key));
  std::vector<std::string> again;
  if (!update::ParseListData(file, again)) __builtin_trap();
  // A leading byte-order mark is dropped on reading, so only such a list may come back shorter.
  const bool bom = !list.empty() && list[0].rfind("\xEF\xBB\xBF", 0) == 0;
  if (!bom && again != list) __builtin_trap();
  return 0;
}

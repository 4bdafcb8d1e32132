// Fuzzes the application of update patches: any patch bytes against any base must give either the
// target with the MD5 asked for or a reason, never a crash or an allocation above the cap. Byte 0
// chooses the form, bytes 1-4 a parameter, the rest splits into a base and a second part: either
// used as the patch as it is, or a real patch from the base to that part, then damaged (a flipped
// byte, a cut), so that sound and nearly sound frames are reached without a corpus.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/delta_patch.h"
#include "update/md5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1 << 16)) return 0;
  const uint8_t mode = data[0];
  const uint32_t param = data[1] | data[2] << 8 | data[3] << 16 | uint32_t{data[4]} << 24;
  const std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
  const size_t split = param % (rest.size() + 1);
  const std::string base = rest.substr(0, split);
  const std::string second = rest.substr(split);
  std::string patch = second;
  std::string md5 = update::Md5Hex(second);
  if (mode & 1) {
    patch = *update::MakePatch(base, second, 1 + (mode >> 4) % 5);
    if (mode & 2 && !patch.empty()) patch[(param >> 8) % patch.size()] ^= char(1 + (mode >> 2));
    if (mode & 4) patch.resize((param >> 12) % (patch.size() + 1));
  }
  const update::PatchResult result = update::ApplyPatch(base, patch, md5);
  if (result.content.has_value() == !result.error.empty()) std::abort();
  if (result.content && update::Md5Hex(*result.content) != md5) std::abort();
  // An undamaged patch restores its target.
  if ((mode & 7) == 1 && (!result.content || *result.content != second)) std::abort();
  return 0;
}

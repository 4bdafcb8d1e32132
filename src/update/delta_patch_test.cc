#include "update/delta_patch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "update/md5.h"

namespace update {
namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// `base` with `percent` of its bytes rewritten in place, in runs of 64 spread over it.
std::string Edited(std::string base, int percent, uint32_t seed) {
  std::mt19937 gen(seed);
  const size_t runs = base.size() * percent / 100 / 64;
  for (size_t r = 0; r < runs; ++r) {
    const size_t at = gen() % (base.size() - 64);
    for (size_t i = 0; i < 64; ++i) base[at + i] = static_cast<char>(gen());
  }
  return base;
}

size_t ZlibSize(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9),
      Z_OK);
  return n;
}

TEST(DeltaPatchTest, SmallEditGivesSmallPatchThatRestoresTheTarget) {
  // Incompressible content: the whole copy is as large as the file, the patch only the edits.
  const std::string base = RandomBytes(4 << 20, 1);
  const std::string target = Edited(base, 1, 2);
  const std::optional<std::string> patch = MakePatch(base, target);
  ASSERT_TRUE(patch);
  EXPECT_LT(patch->size(), ZlibSize(target) / 20);
  const PatchResult result = ApplyPatch(base, *patch, Md5Hex(target));
  ASSERT_TRUE(result.content) << result.error;
  EXPECT_EQ(*result.content, target);
}

// What applying a patch will allocate for its target is known before it is applied.
TEST(DeltaPatchTest, ThePatchStatesItsTargetSize) {
  const std::string base = RandomBytes(100000, 5);
  const std::string target = Edited(base, 1, 6) + "longer";
  const std::string patch = MakePatch(base, target).value();
  EXPECT_EQ(PatchTargetSize(patch), target.size());
  EXPECT_EQ(PatchTargetSize(MakePatch(base, "").value()), 0u);
  EXPECT_FALSE(PatchTargetSize("not a patch"));
  EXPECT_FALSE(PatchTargetSize(patch.substr(0, 3)));
}

TEST(DeltaPatchTest, MatchesFarBackInTheBaseAreFound) {
  // The target is the base's halves swapped: every match lies 16 MiB away, beyond zstd's usual
  // window at level 3, reached only with the long window.
  const std::string base = RandomBytes(32 << 20, 3);
  const std::string target = base.substr(16 << 20) + base.substr(0, 16 << 20);
  const std::optional<std::string> patch = MakePatch(base, target);
  ASSERT_TRUE(patch);
  EXPECT_LT(patch->size(), size_t{1} << 20);
  const PatchResult result = ApplyPatch(base, *patch, Md5Hex(target));
  ASSERT_TRUE(result.content) << result.error;
  EXPECT_EQ(*result.content, target);
}

TEST(DeltaPatchTest, EmptyBaseOrTarget) {
  for (const auto& [base, target] :
       {std::pair<std::string, std::string>{"", "new content"}, {"old content", ""}, {"", ""}}) {
    const std::optional<std::string> patch = MakePatch(base, target);
    ASSERT_TRUE(patch);
    const PatchResult result = ApplyPatch(base, *patch, Md5Hex(target));
    ASSERT_TRUE(result.content) << result.error;
    EXPECT_EQ(*result.content, target);
  }
}

// A zstd frame header with single-segment content size `size` and one empty raw block.
std::string FrameClaiming(uint64_t size) {
  std::string f = "\x28\xB5\x2F\xFD";
  f += '\xE0';  // 8-byte content size, single segment
  for (int i = 0; i < 8; ++i) f += static_cast<char>(size >> (8 * i));
  f += std::string("\x01\x00\x00", 3);  // last block, raw, 0 bytes
  return f;
}

TEST(DeltaPatchTest, UnusablePatchesAreRefusedWithAReason) {
  const std::string base = RandomBytes(256 << 10, 4);
  const std::string target = Edited(base, 5, 5);
  const std::string patch = *MakePatch(base, target);
  const std::string md5 = Md5Hex(target);
  std::string flipped = patch;
  flipped[patch.size() / 2] ^= 0x55;
  // Window descriptor 2^31 (above the bound), 2-byte content size.
  const std::string wide_window = std::string("\x28\xB5\x2F\xFD\x40\xA8\x00\x00\x01\x00\x00", 11);
  struct Case {
    const char* what;
    std::string base, patch, md5, error;
  } cases[] = {
      {"another base", Edited(base, 5, 6), patch, md5, "MD5"},
      {"a flipped byte", base, flipped, md5, ""},
      {"cut short", base, patch.substr(0, patch.size() - 10), md5, "cut short"},
      {"bytes after the frame", base, patch + "x", md5, "after its frame"},
      {"not a frame", base, "plain text, no patch", md5, "not a patch"},
      {"empty", base, "", md5, "not a patch"},
      {"a huge stated size", base, FrameClaiming(uint64_t{1} << 40), md5, "above the limit"},
      {"just above the cap", base, FrameClaiming(kMaxPatchContent + 1), md5, "above the limit"},
      {"a window above the bound", base, wide_window, md5, "damaged"},
      {"another target's MD5", base, patch, Md5Hex(base), "MD5"},
  };
  for (const Case& c : cases) {
    const PatchResult result = ApplyPatch(c.base, c.patch, c.md5);
    EXPECT_FALSE(result.content) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
  }
}

TEST(DeltaPatchTest, ContentAboveTheCapIsNotPatched) {
  const std::string big(kMaxPatchContent + 1, 'x');
  const std::string small = "small";
  EXPECT_FALSE(MakePatch(big, small));
  EXPECT_FALSE(MakePatch(small, big));
  const std::string patch = *MakePatch(small, small);
  const PatchResult result = ApplyPatch(big, patch, Md5Hex(small));
  EXPECT_FALSE(result.content);
  EXPECT_NE(result.error.find("base"), std::string::npos) << result.error;
}

TEST(DeltaPatchTest, CheckedPatchIsKeptOnlyWhenItRestoresTheTarget) {
  const std::string base = RandomBytes(64 << 10, 7);
  const std::string target = Edited(base, 5, 8);
  // Close to the target, so that a patch made from it copies the target's edits out of it, which
  // `base` lacks.
  const std::string other = Edited(target, 1, 9);
  const std::string md5 = Md5Hex(target);
  const PatchMaker sound = [](std::string_view b, std::string_view t) { return MakePatch(b, t); };
  // Made against another base than the one it is checked with: it does not give the target.
  const PatchMaker wrong_base = [&](std::string_view, std::string_view t) {
    return MakePatch(other, t);
  };
  const PatchMaker wrong_target = [&](std::string_view b, std::string_view) {
    return MakePatch(b, other);
  };
  const PatchMaker none = [](std::string_view, std::string_view) {
    return std::optional<std::string>();
  };
  const std::optional<std::string> kept = MakeCheckedPatch(base, target, md5, sound);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*ApplyPatch(base, *kept, md5).content, target);
  EXPECT_FALSE(MakeCheckedPatch(base, target, md5, wrong_base));
  EXPECT_FALSE(MakeCheckedPatch(base, target, md5, wrong_target));
  EXPECT_FALSE(MakeCheckedPatch(base, target, md5, none));
}

}  // namespace
}  // namespace update

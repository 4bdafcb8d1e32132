/*
 * Makes and applies binary patches with zstd, handing it the base content as a prefix that the
 * frame may copy from but does not contain. Both directions must therefore set the same prefix,
 * and a frame gives the right bytes only over the base it was made from. Applying goes from cheap
 * header checks to allocation, decoding and a final MD5 comparison, and the content is handed out
 * only after the last one.
 */
#include "update/delta_patch.h"

#include <zstd.h>

#include <memory>
#include <new>

#include "platform/error.h"
#include "update/md5.h"

namespace update {
namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// zstd returns sizes and error codes in the same size_t, so a result must pass this test before it
// is used as a length.
bool Ok(size_t code) { return !ZSTD_isError(code); }

}  // namespace

std::optional<std::string> MakePatch(std::string_view base, std::string_view target, int level) {
  if (base.size() > kMaxPatchContent || target.size() > kMaxPatchContent) return std::nullopt;
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  ZSTD_CCtx* c = cctx.get();
  // The content size goes into the frame header: the launcher sizes its buffer from it, once.
  if (!Ok(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level)) ||
      !Ok(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, kPatchWindowLog)) ||
      !Ok(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1)) ||
      !Ok(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1)) ||
      !Ok(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0)) ||
      !Ok(ZSTD_CCtx_refPrefix(c, base.data(), base.size()))) {
    throw platform::Error("The patch compressor refuses its parameters");
  }
  // ZSTD_compressBound is the worst case for a single pass, so incompressible data still fits; the
  // string is cut to the bytes written afterwards.
  std::string patch(ZSTD_compressBound(target.size()), '\0');
  // The prefix is referenced, not copied, and holds for this one frame only, so the bytes of
  // `base` must stay alive until the call returns.
  const size_t n = ZSTD_compress2(c, patch.data(), patch.size(), target.data(), target.size());
  if (!Ok(n)) throw platform::Error(std::string("Cannot make a patch: ") + ZSTD_getErrorName(n));
  patch.resize(n);
  return patch;
}

std::optional<uint64_t> PatchTargetSize(std::string_view patch) {
  const unsigned long long size = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kMaxPatchContent)
    return std::nullopt;
  return uint64_t{size};
}

PatchResult ApplyPatch(std::string_view base, std::string_view patch, std::string_view target_md5) {
  PatchResult out;
  if (base.size() > kMaxPatchContent) {
    out.error = "the base is larger than patches may be";
    return out;
  }
  // One frame, nothing after it, with its content size stated and within the cap; the decoder
  // refuses a window above the bound.
  const unsigned long long size = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (size == ZSTD_CONTENTSIZE_ERROR) {
    out.error = "not a patch";
    return out;
  }
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size > kMaxPatchContent) {
    out.error = "the patch's target size is missing or above the limit";
    return out;
  }
  const size_t frame = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  // The first frame's length must equal the whole input: a 500-byte frame followed by one stray
  // byte gives 500 against 501 and is refused.
  if (!Ok(frame) || frame != patch.size()) {
    out.error = "the patch is cut short or has bytes after its frame";
    return out;
  }
  try {
    std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
    if (!dctx) throw std::bad_alloc();
    ZSTD_DCtx* d = dctx.get();
    if (!Ok(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kPatchWindowLog)) ||
        !Ok(ZSTD_DCtx_refPrefix(d, base.data(), base.size()))) {
      throw std::bad_alloc();
    }
    std::string content(size_t(size), '\0');
    const size_t n =
        ZSTD_decompressDCtx(d, content.data(), content.size(), patch.data(), patch.size());
    if (!Ok(n)) {
      out.error = std::string("the patch is damaged (") + ZSTD_getErrorName(n) + ")";
      return out;
    }
    if (n != content.size()) {
      out.error = "the patch gives fewer bytes than it states";
      return out;
    }
    // A wrong base can decode without a zstd error, since matches just copy whatever bytes it
    // holds, so this comparison has to catch it. It is exact, letter case included.
    if (Md5Hex(content) != target_md5) {
      out.error = "the patched file does not have the listed MD5";
      return out;
    }
    out.content = std::move(content);
  } catch (const std::bad_alloc&) {
    out.error = "not enough memory to apply the patch";
  }
  return out;
}

std::optional<std::string> MakeCheckedPatch(std::string_view base, std::string_view target,
                                            std::string_view target_md5, const PatchMaker& make) {
  std::optional<std::string> patch = make(base, target);
  // A failed allocation while applying also drops the patch, even though the patch itself may be
  // sound.
  if (!patch || !ApplyPatch(base, *patch, target_md5).content) return std::nullopt;
  return patch;
}

}  // namespace update

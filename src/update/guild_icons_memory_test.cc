// Peak heap use of one guild icon installation. This file replaces the global allocation
// functions of its test binary with counting ones, which count only while a test asks them to.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "pck/archive_ops.h"
#include "pck/engine_state.h"
#include "shell/app_state.h"
#include "testing/recording_ui.h"
#include "testing/temp_dir.h"
#include "update/engine_options.h"
#include "update/guild_icons.h"
#include "update/png_test_writer.h"

// ThreadSanitizer's runtime brings allocation functions of its own (clang links them statically):
// there this file counts nothing and its test is skipped.
#if defined(__SANITIZE_THREAD__)
#define LAUNCHER_COUNTING_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LAUNCHER_COUNTING_ALLOCATOR 0
#endif
#endif
#ifndef LAUNCHER_COUNTING_ALLOCATOR
#define LAUNCHER_COUNTING_ALLOCATOR 1
#endif

namespace {

// The size the allocator really set aside for `p`.
[[maybe_unused]] size_t BlockSize(void* p) {
#ifdef _WIN32
  return _msize(p);
#else
  return malloc_usable_size(p);
#endif
}

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

[[maybe_unused]] void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting) {
    const int64_t live = g_live += static_cast<int64_t>(BlockSize(p));
    for (int64_t peak = g_peak; live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
  }
  return p;
}

[[maybe_unused]] void Release(void* p) {
  if (p == nullptr) return;
  if (g_counting) g_live -= static_cast<int64_t>(BlockSize(p));
  std::free(p);
}

}  // namespace

#if LAUNCHER_COUNTING_ALLOCATOR
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
#endif

namespace update {
namespace {

// Converting and storing an icon holds one copy of its pixels at a time (plus small buffers), so
// the largest picture taken, 4096 x 4096 (64 MiB of pixels), stays well under 128 MB.
TEST(GuildIconMemoryTest, AnIconCostsOneCopyOfItsPixels) {
  if (!LAUNCHER_COUNTING_ALLOCATOR) GTEST_SKIP() << "the allocation functions are the sanitizer's";
  shell::ResetAppState();
  pck::ResetEngineState();
  testing_util::TempDir dir;
  testing_util::RecordingUi ui;
  shell::App().LauncherDir = dir.ProgramDir();
  dir.WriteFile("launcher.ini", "[Options]\r\n");
  ASSERT_TRUE(pck::CreateEmptyPck("surfaces"));
  constexpr uint32_t kSide = 1024;
  const int64_t pixel_bytes = int64_t{kSide} * kSide * 4;
  dir.WriteFile(kIconPng,
                png_test::WritePng(png_test::Counting(kSide, kSide, PNG_COLOR_TYPE_RGBA)));
  dir.WriteFile(kIconTxt, "iconlist_guild.dds\r\n0 first guild\r\n");

  g_live = 0;
  g_peak = 0;
  g_counting = true;
  const bool installed = InstallGuildIcons(3);
  g_counting = false;
  EXPECT_TRUE(installed) << ui.LogText();
  EXPECT_GE(g_peak, pixel_bytes);  // the counting saw the picture
  EXPECT_LT(g_peak, pixel_bytes + pixel_bytes / 4) << "peak " << g_peak << " bytes";
  shell::ResetAppState();
  pck::ResetEngineState();
}

}  // namespace
}  // namespace update

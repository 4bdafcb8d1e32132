// Preloaded into a program under test (LD_PRELOAD): with KILL_AT_RENAME=N in its environment, the
// program ends by SIGKILL just before its Nth rename, so a test can stop it at every point where
// it changes a file tree.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using RenameFunction = int (*)(const char*, const char*);
  static const RenameFunction real = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "rename"));
  static const long kill_at = [] {
    const char* text = std::getenv("KILL_AT_RENAME");
    return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
  }();
  static std::atomic<long> count{0};
  if (++count == kill_at) raise(SIGKILL);
  return real(from, to);
}

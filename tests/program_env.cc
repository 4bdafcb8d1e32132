// Puts the paths of the programs under test into the environment before any test runs, unless
// the caller set them already (to test installed programs).
#include <cstdlib>
#include <string>

namespace {

struct ProgramEnvironment {
  ProgramEnvironment() {
    std::string all = LAUNCHER_PROGRAM_ENV;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('|', start);
      if (end == std::string::npos) end = all.size();
      std::string pair = all.substr(start, end - start);
      size_t eq = pair.find('=');
      if (eq != std::string::npos)
        setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 0);
      start = end + 1;
    }
  }
} program_environment;

}  // namespace

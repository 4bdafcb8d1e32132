#include "cli/subcommand.h"

#include <algorithm>
#include <cstdio>

#include "shell/app_state.h"

namespace cli {

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1u : 0u)});
      diag = up;
    }
  }
  return row[b.size()];
}

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool IsVersionOption(std::string_view arg) { return arg == "--version"; }

std::string_view ProgramVersion() { return LAUNCHER_VERSION; }

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + std::string(ProgramVersion()) + " (launcher build " +
         shell::kLauncherBuild + ")\n";
}

int UsageError(std::string_view program, std::string_view message, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data(), static_cast<int>(usage.size()),
               usage.data());
  return kExitUsage;
}

}  // namespace cli

#pragma once

// What the command-line programs (launcher-cli, pcktool, launcher-publish) share about their
// subcommands: the exit statuses, finding a command in a program's table, the nearest names to
// suggest on a typo, and the shape of a usage error. Each program keeps its own table (any array
// of structs with a `const char* name`) and its own texts; this holds no product code, so the
// tools link it without pulling in the core.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Exit statuses of every command-line program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A typed name this many edits or fewer from a command's name gets that name suggested.
inline constexpr size_t kSuggestDistance = 2;

// Insertions, deletions and substitutions that turn `a` into `b` (bytes, not characters).
size_t EditDistance(std::string_view a, std::string_view b);

// "--help" or "-h".
bool IsHelpOption(std::string_view arg);

// "--version".
bool IsVersionOption(std::string_view arg);

// The programs' version, as the build defines it ("1.3.0").
std::string_view ProgramVersion();

// The first line every program answers --version with, line end included:
// "PROGRAM VERSION (launcher build N)", N the launcher build compiled in.
std::string VersionLine(std::string_view program);

// Prints "PROGRAM: MESSAGE\n" and then `usage` (as given, newline included) to stderr; returns
// kExitUsage for main to return.
int UsageError(std::string_view program, std::string_view message, std::string_view usage);

// The command called `name` in `table`, or nullptr.
template <typename Tool, size_t N>
const Tool* FindTool(const Tool (&table)[N], std::string_view name) {
  for (const Tool& t : table) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Every command within kSuggestDistance of `typed`, in table order.
template <typename Tool, size_t N>
std::vector<const Tool*> NearTools(const Tool (&table)[N], std::string_view typed) {
  // Not "near": windows.h makes that word a macro.
  std::vector<const Tool*> matches;
  for (const Tool& t : table) {
    if (EditDistance(typed, t.name) <= kSuggestDistance) matches.push_back(&t);
  }
  return matches;
}

// The nearest command within kSuggestDistance of `typed` (the first of equals), or nullptr.
template <typename Tool, size_t N>
const Tool* NearestTool(const Tool (&table)[N], std::string_view typed) {
  const Tool* nearest = nullptr;
  size_t best = kSuggestDistance + 1;
  for (const Tool& t : table) {
    if (size_t d = EditDistance(typed, t.name); d < best) {
      best = d;
      nearest = &t;
    }
  }
  return nearest;
}

}  // namespace cli

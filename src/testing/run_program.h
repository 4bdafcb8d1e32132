#pragma once

#include <string>
#include <vector>

namespace testing_util {

// `s` quoted for the POSIX shell.
std::string ShellQuote(const std::string& s);

struct ProgramResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `exe` with `args` (no standard input, at most five minutes), its output kept in files
// under `scratch_dir`.
ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& scratch_dir);

}  // namespace testing_util

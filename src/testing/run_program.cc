/*
 * Runs a program through the POSIX shell under a time limit and hands back its exit code and both
 * output streams, which pass through two files in the scratch folder.
 */
#include "testing/run_program.h"

#include <sys/wait.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace testing_util {

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& scratch_dir) {
  std::string cmd = "timeout 300 " + ShellQuote(exe);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  // The names are fixed, so a second run with the same folder overwrites the first one's files.
  const std::string out = scratch_dir + "/run.out", err = scratch_dir + "/run.err";
  int status =
      std::system((cmd + " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err)).c_str());
  ProgramResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFileAt(out);
  r.err = ReadFileAt(err);
  return r;
}

}  // namespace testing_util

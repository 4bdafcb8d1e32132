#pragma once

// The pcktool commands. Each returns the process exit status (0 done, 1 failed) and raises
// nothing: failures are printed on stderr.

#include <optional>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "pck/format.h"
#include "pck/reporter.h"

namespace pcktool {

inline constexpr int kOk = cli::kExitOk;
inline constexpr int kFailed = cli::kExitFailed;
inline constexpr int kUsage = cli::kExitUsage;

class StderrReporter;

struct Args {
  std::vector<std::string> positional;  // after the command name
  std::optional<pck::ProtectKeyRec> key;
  bool json = false;
  std::vector<std::string> as_names;
  bool from_given = false;
  std::optional<pck::ProtectKeyRec> from;
  bool to_given = false;
  std::optional<pck::ProtectKeyRec> to;
  pck::EngineReporter* reporter = &pck::SilentReporter();  // where the engine reports
  StderrReporter* progress = nullptr;  // counts files and bytes of the long commands, when set
};

int List(const Args& a);
int Cat(const Args& a);
int Extract(const Args& a);
int Md5(const Args& a);
int Create(const Args& a);
int Add(const Args& a);
int Verify(const Args& a);
int Compact(const Args& a);
int Rekey(const Args& a);
int Remove(const Args& a);

// The relative path of an archive entry (backslashes) as folders under OUTDIR, or nothing when
// it is absolute or has a ".." part (it would leave OUTDIR).
std::optional<std::vector<std::string>> SafeRelativePath(const std::string& entry_path);

}  // namespace pcktool

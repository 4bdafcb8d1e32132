// pcktool: reads, checks and changes PCK archives from the command line.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "commands.h"
#include "platform/arguments.h"
#include "stderr_reporter.h"

namespace pcktool {
namespace {

// One row per command, and the single source for it: lookup, both help texts, the check on the
// argument count and the final call all read the same row, so a new command needs a row here plus
// a branch in Main for any option of its own.
struct Tool {
  const char* name;
  const char* usage;  // after "pcktool NAME "
  const char* summary;
  size_t min_args;  // positional arguments after the name
  // When false, the count must equal min_args exactly.
  bool more_args;   // any number beyond the minimum
  int (*run)(const Args&);
};

// Rows are printed in this order by the general help. The minimum counts are what let the commands
// index positional without checking: Cat reads positional[1], so its row asks for 2. Main compares
// the names "list", "add" and "rekey" as text to decide which options apply, so renaming one of
// those rows means changing Main too.
const Tool kTools[] = {
    {"list", "ARCHIVE.pck [--key KEY] [--json]",
     "one line per entry: path, offset, size, stored size (or one JSON object)", 1, false, List},
    {"cat", "ARCHIVE.pck PATH [--key KEY]", "one entry's bytes, expanded, to stdout", 2, false,
     Cat},
    {"extract", "ARCHIVE.pck OUTDIR [--key KEY]",
     "every entry into OUTDIR (backslashes become folders)", 2, false, Extract},
    {"md5", "ARCHIVE.pck [--key KEY]", "\"path=MD5\" lines in table order", 1, false, Md5},
    {"create", "ARCHIVE.pck [--key KEY]", "an empty archive, as the launcher creates one", 1, false,
     Create},
    {"add", "ARCHIVE.pck SRCDIR FILE... [--as NAME]... [--key KEY]",
     "add or replace files (the Nth --as names the Nth FILE)", 3, true, Add},
    {"verify", "ARCHIVE.pck [--key KEY]",
     "read the table and expand every entry; exit 0 iff all are sound", 1, false, Verify},
    {"compact", "ARCHIVE.pck [--key KEY]",
     "remove unused space, keeping every entry and the protection", 1, false, Compact},
    {"rekey", "ARCHIVE.pck --from KEY|none --to KEY",
     "rewrite the table and tail under another key record", 1, false, Rekey},
    {"remove", "ARCHIVE.pck PATH... [--key KEY]",
     "remove entries (their space stays unused until compact)", 2, true, Remove},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: pcktool COMMAND ARGS...\n\n"
               "Reads, checks and changes PCK archives (.pck with its .pkx continuation).\n\n"
               "commands:\n");
  for (const Tool& t : kTools) {
    // The summary is indented by 11 columns to line up under the usage text: 2 spaces, the name
    // padded to 8, and 1 space.
    std::fprintf(out, "  %-8s %s\n           %s\n", t.name, t.usage, t.summary);
  }
  std::fprintf(out,
               "\nKEY is a protection key record as 32 hexadecimal digits (Level byte first), or\n"
               "\"none\"; without --key the archive is read and written without one.\n"
               "A .fileTable side file that an interrupted add or rekey left beside the archive\n"
               "is put back before a command reads it (said on stderr).\n"
               "Paths are printed as UTF-8 with backslashes. Exit status: 0 done, 1 failed,\n"
               "2 usage error. \"pcktool COMMAND --help\" shows one command;\n"
               "\"pcktool --version\" the version.\n");
}

// Built as a string because it goes both to stdout as help and into the text of a usage error.
std::string ToolHelp(const Tool& t) {
  return std::string("usage: pcktool ") + t.name + " " + t.usage + "\n  " + t.summary + "\n";
}

void PrintToolHelp(const Tool& t, FILE* out) { std::fputs(ToolHelp(t).c_str(), out); }

// A null t means that no command was recognised, so the text points to the general help instead of
// one command's usage.
int Usage(const std::string& message, const Tool* t) {
  return cli::UsageError("pcktool", message,
                         t ? ToolHelp(*t) : "run \"pcktool --help\" for the commands\n");
}

// "none" or 32 hexadecimal digits of a record the engine can use; otherwise the reason.
std::string ParseKey(const std::string& text, std::optional<pck::ProtectKeyRec>* key) {
  // Success with an empty key. The reset matters when an option is repeated: a later "none" clears
  // the record an earlier one set.
  if (text == "none") {
    key->reset();
    return {};
  }
  *key = pck::ProtectKeyRec::FromHex(text);
  if (!*key) return "needs 32 hexadecimal digits or none";
  // Well-formed digits can still make a record that is refused. The key stays set in that case, so
  // callers must go by the returned text, where empty means success.
  const std::string problem = (*key)->Problem();
  if (!problem.empty()) return "refused: " + problem;
  return {};
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given", nullptr);
  const std::string name = argv[1];
  // Version and help are tested before the command lookup, so they work without a valid command.
  if (cli::IsVersionOption(name)) {
    std::fputs(cli::VersionLine("pcktool").c_str(), stdout);
    return kOk;
  }
  if (cli::IsHelpOption(name) || name == "help") {
    // "help add" shows that one command; an unknown name after "help" falls through to the general
    // list, still with status 0.
    if (argc >= 3) {
      if (const Tool* t = cli::FindTool(kTools, argv[2])) {
        PrintToolHelp(*t, stdout);
        return kOk;
      }
    }
    PrintHelp(stdout);
    return kOk;
  }
  const Tool* tool = cli::FindTool(kTools, name);
  if (!tool) {
    const Tool* nearest = cli::NearestTool(kTools, name);
    std::string message = "unknown command \"" + name + "\"";
    if (nearest) message += ", did you mean \"" + std::string(nearest->name) + "\"?";
    return Usage(message, nullptr);
  }

  Args args;
  const std::string tool_name = tool->name;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value by advancing the loop's own i, so the loop
    // doesn't see it again. It is taken even when it starts with a dash: "--as -x" gives the name
    // "-x". Null means the option came last.
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    if (cli::IsHelpOption(arg)) {
      PrintToolHelp(*tool, stdout);
      return kOk;
    } else if (arg == "--json" && tool_name == "list") {
      args.json = true;
    } else if (arg == "--key" && tool_name != "rekey") {
      const char* v = value("--key");
      if (!v) return Usage("--key needs 32 hexadecimal digits or none", tool);
      if (std::string why = ParseKey(v, &args.key); !why.empty()) {
        return Usage("--key " + why, tool);
      }
    } else if (arg == "--as" && tool_name == "add") {
      const char* v = value("--as");
      if (!v) return Usage("--as needs a name", tool);
      // Order is kept, since Add pairs the Nth name with the Nth file.
      args.as_names.push_back(v);
    } else if ((arg == "--from" || arg == "--to") && tool_name == "rekey") {
      const char* v = value(arg.c_str());
      auto& target = arg == "--from" ? args.from : args.to;
      if (!v) return Usage(arg + " needs 32 hexadecimal digits or none", tool);
      if (std::string why = ParseKey(v, &target); !why.empty()) return Usage(arg + " " + why, tool);
      (arg == "--from" ? args.from_given : args.to_given) = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage("unknown option " + arg, tool);
    } else {
      // A lone "-" also lands here as a positional argument.
      args.positional.push_back(arg);
    }
  }
  if (args.positional.size() < tool->min_args ||
      (!tool->more_args && args.positional.size() > tool->min_args)) {
    return Usage("wrong number of arguments", tool);
  }
  // The flags are needed because "none" leaves the key empty, just as an option that was not given
  // does.
  if (tool_name == "rekey" && (!args.from_given || !args.to_given)) {
    return Usage("rekey needs --from and --to", tool);
  }
  // The subtraction cannot wrap, as the count check above ensured at least 3 positionals. With
  // "a.pck src f1 f2" there are 4, so at most 2 names are accepted.
  if (tool_name == "add" && args.as_names.size() > args.positional.size() - 2) {
    return Usage("more --as names than files", tool);
  }
  // One object serves as both the engine's reporter and the progress counter. Args keeps plain
  // pointers to it, so it must outlive the run call below.
  StderrReporter reporter;
  args.reporter = &reporter;
  args.progress = &reporter;
  return tool->run(args);
}

}  // namespace
}  // namespace pcktool

int main(int argc, char** argv) {
  platform::Utf8Arguments(argc, argv);
  // Exceptions that a command lets through, such as one raised while Remove opens the archive,
  // become a message and status 1 here.
  try {
    return pcktool::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pcktool: %s\n", e.what());
    return pcktool::kFailed;
  } catch (...) {
    std::fprintf(stderr, "pcktool: unexpected error\n");
    return pcktool::kFailed;
  }
}

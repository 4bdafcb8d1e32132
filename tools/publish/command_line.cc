/*
 * Splits the arguments once, in the constructor, into positional ones and a map from option name
 * to its values in the order given; the getters only read that result. Which names are legal comes
 * from the caller, so each command has its own set. Mistakes in form, count or range throw
 * UsageError.
 */
#include "command_line.h"

#include <algorithm>

#include "shell/ini_file.h"

namespace publish {

CommandLine::CommandLine(const std::vector<std::string>& args,
                         const std::vector<std::string>& options,
                         const std::vector<std::string>& flags) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single dash does not start an option: "-" and "-x" are positional.
    if (options_done || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_inline = false;
    // Only the first "=" splits, so "--name=a=b" has the value "a=b", and "--name=" counts as an
    // empty value, not a missing one.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_inline = true;
    }
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      if (has_inline) throw UsageError("option --" + name + " takes no value");
      // The empty entry only makes Has find the flag.
      values_[name].push_back("");
      continue;
    }
    if (std::find(options.begin(), options.end(), name) == options.end()) {
      throw UsageError("unknown option --" + name);
    }
    if (!has_inline) {
      if (i + 1 >= args.size()) throw UsageError("option --" + name + " needs a value");
      // The next argument is taken whatever it looks like, even when it starts with "--".
      value = args[++i];
    }
    values_[name].push_back(value);
  }
}

void CommandLine::ExpectPositional(size_t count) const {
  if (positional_.size() != count) {
    throw UsageError("expected " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                     ", got " + std::to_string(positional_.size()));
  }
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<int> CommandLine::IntValue(const std::string& name, int min, int max) const {
  std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  std::optional<int32_t> v = shell::ParseInteger(*text);
  // The digit test refuses signs, spaces and prefixes whatever ParseInteger makes of them, so "+5"
  // fails even when 5 is in range.
  if (!v || *v < min || *v > max || text->find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError("--" + name + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + *text + "\"");
  }
  return *v;
}

std::optional<pck::ProtectKeyRec> ParseKeyArgument(const std::string& text) {
  // The result cannot tell "none" from an absent option; a caller that cares must look at Value
  // first.
  if (text == "none") return std::nullopt;
  std::optional<pck::ProtectKeyRec> key = pck::ProtectKeyRec::FromHex(text);
  if (!key) {
    throw UsageError("a KEY is 32 hexadecimal digits (Level first) or \"none\", not \"" + text +
                     "\"");
  }
  if (std::string problem = key->Problem(); !problem.empty()) {
    throw UsageError("KEY " + text + " refused: " + problem);
  }
  return key;
}

}  // namespace publish

#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pck/format.h"

namespace publish {

// A wrong command line: main prints the text with the usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Positional arguments and --name value options (an option may be repeated; "--" ends options).
class CommandLine {
 public:
  // `flags` are options that take no value. Raises UsageError on an unknown option or a missing
  // value.
  CommandLine(const std::vector<std::string>& args, const std::vector<std::string>& options,
              const std::vector<std::string>& flags = {});

  const std::vector<std::string>& positional() const { return positional_; }
  // Exactly `count` positional arguments, or UsageError.
  void ExpectPositional(size_t count) const;

  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  // The last value given for the option, or nullopt.
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  // A whole decimal number (UsageError otherwise).
  std::optional<int> IntValue(const std::string& name, int min, int max) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::vector<std::string>> values_;
};

// A KEY argument: 32 hexadecimal digits in record byte order, or "none" (nullopt). UsageError on
// anything else, and on a record the engine cannot use (ProtectKeyRec::Problem).
std::optional<pck::ProtectKeyRec> ParseKeyArgument(const std::string& text);

}  // namespace publish

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// `s` (UTF-8) as a JSON string, quotes included.
std::string JsonString(std::string_view s);

// One JSON object, members in the order they are added (the machine-readable output of the
// commands: one object on stdout).
class JsonObject {
 public:
  JsonObject& Str(std::string_view name, std::string_view value);
  JsonObject& Int(std::string_view name, int64_t value);
  JsonObject& Bool(std::string_view name, bool value);
  JsonObject& Strings(std::string_view name, const std::vector<std::string>& values);
  // `json` is already JSON text (an object or an array).
  JsonObject& Raw(std::string_view name, std::string_view json);
  JsonObject& Null(std::string_view name);

  std::string Text() const { return "{" + members_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string members_;
};

// A JSON array of already formed JSON values.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace cli

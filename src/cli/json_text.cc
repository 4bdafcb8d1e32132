/*
 * Builds JSON text by appending to a string, with no tree behind it. JsonObject's methods write a
 * name through Name, then the value, and return the object so calls can be chained; Text adds the
 * braces. Names are not checked for duplicates.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace cli {

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  // Unsigned, because a signed char would make UTF-8 bytes negative and send them into the control
  // character branch below.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonObject::Name(std::string_view name) {
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(name) + ": ";
}

JsonObject& JsonObject::Str(std::string_view name, std::string_view value) {
  Name(name);
  members_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Int(std::string_view name, int64_t value) {
  Name(name);
  members_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view name, bool value) {
  Name(name);
  members_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Strings(std::string_view name, const std::vector<std::string>& values) {
  std::vector<std::string> quoted;
  for (const std::string& v : values) quoted.push_back(JsonString(v));
  return Raw(name, JsonArray(quoted));
}

// The text goes in unchecked, so malformed JSON here spoils the whole object.
JsonObject& JsonObject::Raw(std::string_view name, std::string_view json) {
  Name(name);
  members_ += json;
  return *this;
}

JsonObject& JsonObject::Null(std::string_view name) {
  Name(name);
  members_ += "null";
  return *this;
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "]";
}

}  // namespace cli

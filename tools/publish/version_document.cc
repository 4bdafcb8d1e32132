#include "version_document.h"

#include <map>
#include <optional>

#include "platform/error.h"
#include "platform/text.h"
#include "shell/ini_file.h"
#include "update/list_file.h"

namespace publish {
namespace {

// Bounds the loop that a count read from the text would otherwise control.
constexpr int kMaxServers = 64;

int WholeNumber(const std::map<std::string, std::string>& values, const std::string& key, int min,
                int max) {
  auto it = values.find(key);
  if (it == values.end() || it->second.empty()) return 0;
  std::optional<int32_t> v = shell::ParseInteger(it->second);
  if (!v || *v < min || *v > max) {
    throw platform::Error("version.ini: \"" + shell::PrintableText(it->second) +
                          "\" is not a valid value of " + key);
  }
  return *v;
}

bool HasLineBreakOrControl(std::string_view text) {
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative and text outside
  // ASCII would count as control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

VersionDocument ParseVersionDocument(std::string_view text) {
  std::map<std::string, std::string> values;  // lower-case name -> first value
  for (const std::string& line : update::SplitListLines(text)) {
    size_t eq = line.find('=');
    // Skips lines without "=" and lines with nothing before it. The split is at the first "=", so
    // a value may hold more of them.
    if (eq == std::string::npos || eq == 0) continue;
    // emplace leaves an existing entry alone: "Version=5" followed by "version=7" gives 5.
    values.emplace(platform::AsciiLower(line.substr(0, eq)), line.substr(eq + 1));
  }
  auto text_of = [&](const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  VersionDocument doc;
  doc.version = WholeNumber(values, "version", 0, INT32_MAX);
  doc.launcher_ver = WholeNumber(values, "launcherver", 0, INT32_MAX);
  doc.protect_key = text_of("protectkey");
  doc.old_protect_key = text_of("oldprotectkey");
  const int count = WholeNumber(values, "updateserverscount", 0, kMaxServers);
  for (int n = 1; n <= count; ++n) {
    // Servers are numbered from 1. A number within the count that has no lines still adds an
    // entry, with empty strings.
    doc.servers.push_back({text_of("updateserverhost_" + std::to_string(n)),
                           text_of("updateservername_" + std::to_string(n))});
  }
  return doc;
}

std::string FormatVersionDocument(const VersionDocument& doc) {
  std::string out;
  auto line = [&](const std::string& name, const std::string& value) {
    out += name + "=" + value + "\r\n";
  };
  line("Version", std::to_string(doc.version));
  line("LauncherVer", std::to_string(doc.launcher_ver));
  line("ProtectKey", doc.protect_key);
  // Leaving the line out loses nothing, since parsing turns a missing name into an empty string.
  if (!doc.old_protect_key.empty()) line("OldProtectKey", doc.old_protect_key);
  if (!doc.servers.empty()) {
    line("UpdateServersCount", std::to_string(doc.servers.size()));
    for (size_t i = 0; i < doc.servers.size(); ++i) {
      line("UpdateServerHost_" + std::to_string(i + 1), doc.servers[i].url);
      line("UpdateServerName_" + std::to_string(i + 1), doc.servers[i].name);
    }
  }
  return out;
}

ServerEntry ParseServerArgument(std::string_view text) {
  ServerEntry entry;
  size_t eq = text.find('=');
  entry.url = std::string(text.substr(0, eq));
  // Copied before the final "/" is added, so a default name shows the URL as it was typed. Later
  // "=" signs belong to the name: "=B=C" after the URL gives "B=C".
  entry.name = eq == std::string_view::npos ? entry.url : std::string(text.substr(eq + 1));
  const std::string lower = platform::AsciiLower(entry.url);
  // The length test refuses a bare scheme. Case is folded only for this check; the entry keeps its
  // own spelling.
  const bool http = lower.rfind("http://", 0) == 0 && lower.size() > 7;
  const bool https = lower.rfind("https://", 0) == 0 && lower.size() > 8;
  if (!http && !https) {
    throw platform::Error("--server needs an http:// or https:// URL, not \"" + entry.url + "\"");
  }
  if (entry.url.find_first_of(" ?#") != std::string::npos || HasLineBreakOrControl(entry.url)) {
    throw platform::Error("--server URL \"" + entry.url +
                          "\" may not hold blanks, a query or a fragment");
  }
  // Request paths are appended to the base directly.
  if (entry.url.back() != '/') entry.url += '/';
  // A line break in the name would start a new line in version.ini and could be read as another
  // setting.
  if (entry.name.empty() || HasLineBreakOrControl(entry.name)) {
    throw platform::Error("--server name must be one line of text");
  }
  return entry;
}

void CheckVersionDocumentLength(std::string_view text) {
  // 399 passes and 400 is refused. The size counts bytes, so a character stored in several bytes
  // counts several times.
  if (text.size() < kVersionDocumentLimit) return;
  throw platform::Error("version.ini would be " + std::to_string(text.size()) +
                        " characters; the launcher ignores one of " +
                        std::to_string(kVersionDocumentLimit) +
                        " or more (fewer or shorter --server values)");
}

}  // namespace publish

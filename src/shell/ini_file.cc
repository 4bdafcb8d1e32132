#include "shell/ini_file.h"

#include <charconv>

#include "platform/file_ops.h"
#include "platform/text.h"

namespace shell {

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0;
  // A stray carriage return (a line end from another system) is blank space too.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (b < s.size() && blank(s[b])) ++b;
  size_t e = s.size();
  while (e > b && blank(s[e - 1])) --e;
  // The result is a view into the caller's text, so it must not outlive it. A string of blanks
  // gives an empty view.
  return s.substr(b, e - b);
}

namespace {

// The section name of a "[name]" line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored and blanks inside are dropped: "  [ Options ] x" gives
  // "Options".
  return TrimBlanks(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyOf(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = TrimBlanks(line.substr(0, eq));
  // A line such as "[a=b" has an equals sign but is not taken as a key, because its key part
  // begins with a bracket.
  if (key.empty() || key.front() == '[') return std::nullopt;
  return key;
}

bool SameName(std::string_view a, std::string_view b) { return platform::EqualsIgnoreCase(a, b); }

}  // namespace

std::optional<int32_t> ParseInteger(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  // std::from_chars accepts a minus sign but not a plus, so the plus is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 10);
  // Both checks are needed: "4294967296" fails with an out-of-range error, while "12abc" parses as
  // 12 without error but stops before the end.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile ini;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ini.encoding_ = Encoding::kUtf16Le;
    std::u16string units;
    // Starts after the two mark bytes and takes whole pairs, low byte first; an odd last byte is
    // dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    text = platform::Utf16ToUtf8(units);
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    ini.encoding_ = Encoding::kUtf8Bom;
    text = std::string(bytes.substr(3));
  } else {
    text = std::string(bytes);
  }
  // One line end is chosen for the whole document. A single CRLF anywhere selects CRLF, and so
  // does text with no line end at all; a bare LF is used only when each line end is one.
  ini.eol_ = text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n"
                                                                                            : "\n";
  // Remembers whether the last line was terminated, so that Serialize does not add an end the file
  // never had.
  ini.final_eol_ = text.empty() || text.back() == '\n';
  size_t start = 0;
  // A final line end does not produce an extra empty line, since start then equals the size:
  // "a\n\n" gives "a" and "".
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ini.lines_.push_back({std::move(line)});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  try {
    return Parse(platform::ReadWholeFile(path));
  } catch (const std::exception&) {
    // The empty document has the defaults, UTF-8 and CRLF, so a file first created from it is
    // written that way.
    return IniFile();
  }
}

int IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionOf(lines_[i].text);
    if (name && SameName(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::FindKey(int header, std::string_view key) const {
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    // Stopping at the next header means a repeated section is never searched, even when the first
    // one lacks the key.
    if (SectionOf(lines_[i].text)) break;
    auto k = KeyOf(lines_[i].text);
    if (k && SameName(*k, key)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  int header = FindSection(section);
  if (header < 0) return std::nullopt;
  int line = FindKey(header, key);
  if (line < 0) return std::nullopt;
  const std::string& text = lines_[static_cast<size_t>(line)].text;
  // FindKey only returns lines with an equals sign, so find succeeds here. The first one splits
  // the line: "a=b=c" has the value "b=c".
  std::string_view value = TrimBlanks(std::string_view(text).substr(text.find('=') + 1));
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes are
  // kept, as trimming came before.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  auto value = Get(section, key);
  return value ? *value : std::string(def);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  auto value = Get(section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  int header = FindSection(section);
  if (header < 0) {
    // Puts one blank line before the new section unless the document is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !lines_.back().text.empty()) lines_.push_back({""});
    lines_.push_back({"[" + std::string(section) + "]"});
    lines_.push_back({line});
    final_eol_ = true;
    return;
  }
  int existing = FindKey(header, key);
  if (existing >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling: setting "version" over
    // "Version=1" leaves "version=5".
    lines_[static_cast<size_t>(existing)].text = line;
    return;
  }
  // After the section's last key line (blank lines and comments before the next section stay
  // below it).
  size_t insert = static_cast<size_t>(header) + 1;
  for (size_t i = insert; i < lines_.size(); ++i) {
    if (SectionOf(lines_[i].text)) break;
    if (KeyOf(lines_[i].text)) insert = i + 1;
  }
  // The new line becomes the last one and gets a line end: adding j=2 to "[O]\nk=1" ends in
  // "j=2\n".
  if (insert == lines_.size()) final_eol_ = true;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Line{line});
}

std::string IniFile::Serialize() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i].text;
    // The last line gets an end only if final_eol_ says so; the others need one as separator.
    if (i + 1 < lines_.size() || final_eol_) text += eol_;
  }
  switch (encoding_) {
    case Encoding::kUtf8:
      return text;
    case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + text;
    case Encoding::kUtf16Le: {
      std::u16string units = platform::Utf8ToUtf16(text);
      std::string out = "\xFF\xFE";
      for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
      }
      return out;
    }
  }
  return text;
}

std::string PrintableText(std::string_view text, size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == limit) return out + "...";
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace shell

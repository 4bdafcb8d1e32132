#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// An INI document with the semantics of the Windows private-profile functions: section and key
// names match without regard to case, the first occurrence of a section or key wins, values are
// trimmed (a pair of enclosing double quotes is removed), lines that are neither a section nor a
// key=value pair are kept as they are. Editing one key leaves every other line, comment and the
// order as they were. The text is kept in the file's own encoding (UTF-8 with or without a
// byte-order mark, or UTF-16LE with one) and written back in it.
class IniFile {
 public:
  enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le };

  IniFile() = default;

  // Parses file bytes; never fails (garbage reads as no sections).
  static IniFile Parse(std::string_view bytes);

  // Reads the file at `path`; a missing or unreadable file reads as empty.
  static IniFile Load(const std::string& path);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // A missing key, or a value that is not a whole decimal number in 32 bits, reads as `def`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

  void Set(std::string_view section, std::string_view key, std::string_view value);

  // The document's bytes in its encoding.
  std::string Serialize() const;

  Encoding encoding() const { return encoding_; }

 private:
  struct Line {
    std::string text;  // the whole line without its end
  };
  // Index of the first line of the section's header, or -1.
  int FindSection(std::string_view section) const;
  // Index of the key's line within the section starting at `header`, or -1.
  int FindKey(int header, std::string_view key) const;

  std::vector<Line> lines_;
  Encoding encoding_ = Encoding::kUtf8;
  std::string eol_ = "\r\n";
  bool final_eol_ = true;
};

// `s` without the blanks, tabs and carriage returns around it.
std::string_view TrimBlanks(std::string_view s);

// Parses a whole decimal number (optional sign, digits, fits in 32 bits, blanks around allowed).
std::optional<int32_t> ParseInteger(std::string_view text);

// `text` fit for an error message taken from outside input: bytes below 0x20 (a NUL would end the
// message where it is shown as a C string) and 0x7F as \xNN; at most `limit` bytes of it,
// followed by "..." when cut.
std::string PrintableText(std::string_view text, size_t limit = 80);

}  // namespace shell

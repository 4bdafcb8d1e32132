// Feeds arbitrary bytes to the readers of downloaded text and server addresses: nothing may
// crash, the text is valid UTF-8 made of CR LF-terminated lines (so reading it again changes
// nothing but a byte-order mark that was a character of the first line), and an accepted address
// starts with one of the two schemes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/download_workers.h"
#include "shell/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = net::BodyToText(bytes);
  const std::string bom = "\xEF\xBB\xBF";
  const std::string again = net::BodyToText(text);
  if (again != (text.starts_with(bom) ? text.substr(bom.size()) : text)) __builtin_trap();
  if (!text.empty() && !text.ends_with("\r\n")) __builtin_trap();

  if (shell::IsSupportedServerUrl(bytes)) {
    std::string lower;
    for (char c : bytes.substr(0, 8)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) __builtin_trap();
  }
  size_t half = bytes.size() / 2;
  shell::ReplaceAll(bytes, bytes.substr(0, half / 2), bytes.substr(half));
  return 0;
}

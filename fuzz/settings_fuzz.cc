// Feeds arbitrary bytes to the settings reader and writer: nothing may crash, and a value read
// must survive a write of another key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  shell::IniFile ini = shell::IniFile::Parse(bytes);
  auto version = ini.Get("Options", "Version");
  ini.ReadInteger("UpdateServers", "ServerCount", 0);
  ini.ReadString("UpdateServers", "UpdateServerHost_1", "localhost");
  ini.Set("Options", "CurrentServer", "2");
  shell::IniFile again = shell::IniFile::Parse(ini.Serialize());
  if (again.ReadInteger("Options", "CurrentServer", 0) != 2) __builtin_trap();
  if (version && again.Get("Options", "Version") != version) __builtin_trap();
  return 0;
}

#include "pck/engine_state.h"

#include "pck/entry_codec.h"

#include <cstdio>

namespace pck {

namespace {

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
  return buf;
}

std::string DescribeRecord(const std::optional<ProtectKeyRec>& rec) {
  if (!rec) return "absent";
  return "present Level=" + std::to_string(rec->Level) + " Key1=" + Hex32(rec->Key1) +
         " Key2=" + Hex32(rec->Key2) + " OffsetKey=" + Hex32(rec->OffsetKey) +
         " TailSize=" + std::to_string(rec->TailSize) + " spare=" + std::to_string(rec->spare);
}

}  // namespace

EngineState& Engine() {
  static EngineState state;
  return state;
}

void ResetEngineState() { Engine() = EngineState{}; }

std::string DescribeEngineState() {
  const EngineState& s = Engine();
  std::string out;
  auto line = [&out](const char* name, const std::string& value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
  };
  line("LastTableOffset", std::to_string(s.LastTableOffset));
  line("DuplicateCount", std::to_string(s.DuplicateCount));
  line("WastedBytes", std::to_string(s.WastedBytes));
  line("HeaderArchiveSize", std::to_string(s.HeaderArchiveSize));
  line("EntrySize", std::to_string(s.EntrySize));
  line("LastPckError", s.LastPckError);
  line("KEY_1", Hex32(s.KEY_1));
  line("KEY_2", Hex32(s.KEY_2));
  line("ProtectionEnabled", s.ProtectionEnabled ? "true" : "false");
  line("ProtectRec", DescribeRecord(s.ProtectRec));
  line("OldProtectRec", DescribeRecord(s.OldProtectRec));
  // A secret: its digest shows a change without printing it.
  line("ProtectPassword",
       s.ProtectPassword.empty() ? "" : "md5:" + Md5Hex(Md5Of(s.ProtectPassword)));
  return out;
}

}  // namespace pck

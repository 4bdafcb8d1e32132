#include "update/remembered_key.h"

#include "pck/engine_state.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/settings.h"
#include "shell/ui_calls.h"
#include "update/archive_conversion.h"
#include "update/protect_key.h"
#include "update/remembered_key_text.h"

namespace update {

void RememberProtectKey(const std::string& value) {
  try {
    if (shell::ReadSetting(shell::setting::kRememberedProtectKey) == value) return;
    shell::WriteSetting(shell::setting::kRememberedProtectKey, value);
  } catch (const std::exception& e) {
    shell::TraceLog(std::string("ProtectKey not remembered: ") + e.what());
  }
}

bool UseRememberedProtectKey() {
  if (!pck::Engine().ProtectionEnabled) return true;
  shell::AppState& app = shell::App();
  const std::string value = shell::ReadSetting(shell::setting::kRememberedProtectKey);
  if (value.empty()) {
    shell::Log(kNoRememberedKeyText, shell::kRed, true);
    return false;
  }
  // As the update run takes it: archives created in this install carry it in their trailers.
  pck::Engine().ProtectPassword =
      shell::ReadSetting(shell::setting::kProtectPassword, kDefaultProtectPassword);
  pck::ProtectKeyRec record;
  if (!DecodeProtectKey(value, platform::Utf8ToCp936(pck::Engine().ProtectPassword), record)) {
    shell::Log(kRememberedKeyUnreadableText, shell::kRed, true);
    return false;
  }
  if (app.ProtectLevelMissing) {
    // As the update run does: the archives say what they carry.
    app.ProtectLevel = ArchivesProtectLevel();
    app.ProtectLevelMissing = false;
  }
  if (record.Level != app.ProtectLevel) {
    // The archives carry another level than the key kept: only the server can say which key
    // they need now.
    shell::Log(kRememberedKeyLevelChangedText, shell::kRed, true);
    return false;
  }
  pck::Engine().ProtectRec = record;
  return true;
}

}  // namespace update

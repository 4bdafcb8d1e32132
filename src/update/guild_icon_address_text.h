#pragma once

// Said by the guild icon step when launcher.ini names no icon address.

namespace update {

inline constexpr const char* kNoGuildIconAddressText =
    "Адрес значков кланов (GuildIconUrl) не задан в launcher.ini, значки не обновляются";

}  // namespace update

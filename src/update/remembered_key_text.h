#pragma once

// The texts of the remembered protection key (remembered_key.h).

namespace update {

inline constexpr const char* kNoRememberedKeyText =
    "Ключ защиты архивов еще не получен с сервера обновлений: без сервера установка невозможна";
inline constexpr const char* kRememberedKeyUnreadableText = "Ошибка расшифровки ключа защиты";
inline constexpr const char* kRememberedKeyLevelChangedText =
    "Уровень защиты архивов изменился: без сервера обновлений установка невозможна";

}  // namespace update

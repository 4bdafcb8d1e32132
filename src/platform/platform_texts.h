#pragma once

// The platform layer's own texts: the single-instance guard's warning box.
namespace platform {

inline constexpr const char* kAlreadyRunningText =
    "Приложение уже запущено. Нельзя запустить вторую копию.";
inline constexpr const char* kAlreadyRunningCaption = "Внимание!";

}  // namespace platform

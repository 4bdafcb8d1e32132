#pragma once

#include <array>
#include <cstdint>

#include "window/window_texts.h"

// What both window front ends draw where: sizes, bounds, colours and texts of the launcher's
// windows. Drawing itself is the front ends'.
namespace window {

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The backdrop and the main window are the same size and lie on each other.
inline constexpr int kWindowWidth = 1306;
inline constexpr int kWindowHeight = 820;

// The main window's background, which is also its see-through colour key.
inline constexpr Colour kTransparentColour{72, 71, 70};
// The transparent colour of button faces (olive), and of the manual-install button's (yellow).
inline constexpr Colour kOlive{128, 128, 0};
inline constexpr Colour kYellow{255, 255, 0};

// The progress bar's gradients (from, to) and its background.
inline constexpr Colour kBarFrom{166, 128, 0};
inline constexpr Colour kBarTo{222, 171, 0};
inline constexpr Colour kBarBackFrom{19, 13, 0};
inline constexpr Colour kBarBackTo{35, 13, 0};

// Controls of the main window, in client pixels.
inline constexpr Bounds kTxtBackIm{775, 434, 452, 304};
inline constexpr Bounds kLog{775, 441, 459, 286};
inline constexpr Bounds kProgr{855, 747, 292, 8};
inline constexpr Bounds kImage1{855, 747, 292, 8};
inline constexpr Bounds kVerLab{853, 745, 296, 20};
inline constexpr Bounds kOnlineStat{272, 83, 94, 34};

// The picture buttons.
enum class Button {
  kPlay,
  kRefreshKlan,
  kReg,
  kForum,
  kCheck,
  kR,
  kStop,
  kHand,
  kMinimize,
  kClose,
};
inline constexpr int kButtonCount = 10;

struct ButtonLayout {
  Button id;
  const char* name;  // the control's object name
  Bounds bounds;
  bool can_disable;  // has a disabled face; the others are never disabled
  bool hand_cursor;
  bool yellow_key;  // transparent colour yellow instead of olive
};

inline constexpr std::array<ButtonLayout, kButtonCount> kButtons = {{
    {Button::kPlay, "PlayBtn", {581, 427, 173, 166}, true, true, false},
    {Button::kRefreshKlan, "RefreshKlanBut", {220, 401, 128, 155}, true, true, false},
    {Button::kReg, "RegBtn", {228, 568, 109, 32}, false, true, false},
    {Button::kForum, "ForumBtn", {228, 608, 109, 32}, false, true, false},
    {Button::kCheck, "CheckBut", {229, 650, 109, 32}, true, true, false},
    {Button::kR, "RBut", {229, 692, 109, 32}, true, true, false},
    {Button::kStop, "StopBut", {229, 734, 109, 32}, true, true, false},
    {Button::kHand, "HandBut", {1088, 182, 16, 16}, true, false, true},
    {Button::kMinimize, "MinimizeBtn", {1108, 176, 41, 29}, false, true, false},
    {Button::kClose, "CloseBtn", {1149, 176, 41, 29}, true, true, false},
}};

const ButtonLayout& LayoutOf(Button id);

// The action buttons, in the order SetControlsEnabled turns them.
inline constexpr std::array<Button, 6> kActionButtons = {
    Button::kPlay, Button::kClose, Button::kR, Button::kRefreshKlan, Button::kCheck, Button::kHand,
};

// The retry dialog (client pixels).
inline constexpr int kRetryWidth = 471;
inline constexpr int kRetryHeight = 243;
inline constexpr Bounds kErrorLabel{8, 8, 455, 153};
inline constexpr Bounds kTimeoutCheck{12, 166, 320, 18};
inline constexpr Bounds kOtherServCheck{12, 187, 320, 18};
inline constexpr Bounds kSelServer{348, 166, 115, 22};
inline constexpr Bounds kYesBut{236, 210, 115, 25};
inline constexpr Bounds kNoBut{356, 210, 107, 25};

// The automatic update run starts this long after the main window's first activation.
inline constexpr int kAutoUpdateDelayMs = 500;

}  // namespace window

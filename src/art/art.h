#pragma once

#include <QImage>
#include <QString>

#include "art/picture_button.h"
#include "window/layout.h"

namespace gui {

// The window's pictures, all drawn by the program at start-up. Sizes are those of the controls
// that show them.

using window::kWindowHeight;
using window::kWindowWidth;

// The backdrop with per-pixel alpha (1306 x 820): fully transparent outside the launcher's shape.
QImage BackdropPicture();

// The picture behind the log panel (452 x 304).
QImage LogBackingPicture();

// The overlay laid over the progress bar (292 x 8), with alpha.
QImage ProgressOverlayPicture();

// The program's icon (taskbar, dialogs): the crest's flame on a gold-ringed plate (64 x 64).
QImage AppIconPicture();

// Faces of the picture buttons. Transparent parts are alpha 0 or the button's colour key.
enum class PlateKind { kNormal, kStop };
ButtonFaces PlateButtonFaces(const QString& caption, QSize size, PlateKind kind);
ButtonFaces PlayButtonFaces(const QString& caption);  // 173 x 166
ButtonFaces ClanButtonFaces();                        // 128 x 155, the clan-icon emblem
ButtonFaces HandButtonFaces();                        // 16 x 16, yellow key
enum class CaptionButton { kMinimize, kClose };
ButtonFaces CaptionButtonFaces(CaptionButton kind);  // 41 x 29

// The faces of each of the main window's buttons (buttons that are never disabled have no
// disabled face); both window front ends show these.
ButtonFaces MainButtonFaces(window::Button button);

}  // namespace gui

#pragma once

#include <QFont>

namespace gui {

// The window's fonts. Tahoma and Arial are often missing outside Windows: substitutes with
// Cyrillic and close metrics are registered once (Liberation Sans for Arial, then DejaVu Sans
// Condensed, then DejaVu Sans for both).
void InstallFontSubstitutes();

// A font of the given family with a character height of `pixels` (the height without internal
// leading, as the window designs give it).
QFont PixelFont(const char* family, int pixels, bool bold = false);

inline QFont TahomaFont(int pixels) { return PixelFont("Tahoma", pixels); }
inline QFont ArialFont(int pixels, bool bold = false) { return PixelFont("Arial", pixels, bold); }

// The serif face drawn into the pictures (button names, the title).
QFont ArtFont(int pixels, bool condensed = false);

}  // namespace gui

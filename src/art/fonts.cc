#include "art/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace gui {

void InstallFontSubstitutes() {
  QFont::insertSubstitutions("Tahoma", {"Wine Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"});
  QFont::insertSubstitutions("Arial",
                             {"Liberation Sans", "Arimo", "DejaVu Sans Condensed", "DejaVu Sans"});
}

QFont PixelFont(const char* family, int pixels, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont ArtFont(int pixels, bool condensed) {
  QFont font(condensed ? QStringLiteral("DejaVu Serif Condensed") : QStringLiteral("DejaVu Serif"));
  font.setPixelSize(pixels);
  font.setBold(true);
  font.setStyleHint(QFont::Serif);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace gui

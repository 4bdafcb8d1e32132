/*
 * Converts UTF-8 text and reduces its line breaks to single newlines, dropping leftover carriage
 * returns.
 */
#include "gui/qt_strings.h"

namespace gui {

QString DisplayText(const std::string& text) {
  QString out = Utf8(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  out.remove(QChar('\r'));
  return out;
}

}  // namespace gui

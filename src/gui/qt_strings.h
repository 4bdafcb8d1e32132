#pragma once

// The core's strings (UTF-8) as Qt strings and back, and messages as a label shows them.

#include <QRect>
#include <QString>
#include <string>

#include "window/layout.h"

namespace gui {

// The core's strings are UTF-8.
inline QString Utf8(const std::string& text) { return QString::fromStdString(text); }
inline QString Utf8(const char* text) { return QString::fromUtf8(text); }
inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

// The shared layout's bounds as Qt's.
inline QRect Rect(const window::Bounds& b) { return QRect(b.left, b.top, b.width, b.height); }

// A message as a label shows it: the core's "\r\n" (and a stray "\n\r") as one line break.
QString DisplayText(const std::string& text);

}  // namespace gui

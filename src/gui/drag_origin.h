#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>

namespace gui {

// The drag origin shared by the backdrop and the main window: either one's mouse press sets it,
// either one's drag reads and moves it.
struct DragOrigin {
  QPoint point;
};

// One step of a drag: moves `window` by the cursor's travel since the origin and makes the
// cursor the new origin. Nothing happens when the cursor has not moved.
inline void DragStep(DragOrigin& origin, const QPoint& cursor, QWidget* window) {
  const int dx = origin.point.x() - cursor.x();
  const int dy = origin.point.y() - cursor.y();
  if (dx == 0 && dy == 0) return;
  window->move(window->x() - dx, window->y() - dy);
  origin.point = cursor;
}

// Where the compositor alone may move windows (Wayland), a press hands the drag to it; true when
// it did, and the drag steps then have nothing to do.
inline bool StartSystemMove(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return false;
  QWindow* handle = window->windowHandle();
  return handle != nullptr && handle->startSystemMove();
}

}  // namespace gui

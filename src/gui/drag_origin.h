#pragma once

#include <QPoint>
#include <QWidget>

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

}  // namespace gui

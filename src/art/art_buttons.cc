// Button faces: plates with names, the round play button, the clan emblem, the manual-install
// icon and the caption buttons.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "art/art.h"
#include "art/art_painting.h"
#include "art/fonts.h"
#include "window/window_texts.h"

namespace gui {
namespace {

using namespace art;

// Paints the button pictures and bundles them into ButtonFaces sets. A painting function draws one
// state onto a new image; the public functions call it once per state, and MainButtonFaces picks
// the set, caption and size for a button of the main window. The states listed here are the ones
// painted directly: hot changes the colours, while focused is the up face with an extra outline.
// Disabled faces are derived from the up picture by draining its colour, and the pressed look
// exists only for the small keyed icon, through a separate flag.
enum class Face { kUp, kHot, kFocused };

// The rounded plate of the small buttons.
QImage Plate(const QString& caption, QSize size, PlateKind kind, Face face) {
  QImage image = NewPicture(size);
  QPainter p(&image);
  Prepare(p);
  // The inset leaves room for the gold edge, whose 1.6 wide pen reaches 0.8 beyond r. A 109 by 32
  // plate gives an r of 106 by 29.
  const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1.5, 1.5, -1.5, -1.5);
  const bool hot = face == Face::kHot;
  QColor top = kind == PlateKind::kStop ? QColor(110, 34, 18) : QColor(78, 54, 27);
  QColor bottom = kind == PlateKind::kStop ? QColor(52, 14, 8) : QColor(33, 23, 13);
  if (hot) {
    // Has to happen before the gradient is built, because its middle stop is derived from top: a
    // red of 78 becomes 117 when hot, and darker(125) then keeps 80 percent of that.
    top = top.lighter(150);
    bottom = bottom.lighter(160);
  }
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0, top);
  body.setColorAt(0.5, top.darker(125));
  body.setColorAt(1, bottom);
  QPainterPath shape;
  shape.addRoundedRect(r, 6, 6);
  // A soft shadow under the plate.
  p.setPen(QPen(QColor(0, 0, 0, 90), 2));
  p.drawPath(shape.translated(0, 1));
  p.fillPath(shape, body);
  // The upper half catches the light.
  QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
  gloss.setColorAt(0, QColor(255, 236, 190, hot ? 70 : 45));
  gloss.setColorAt(1, QColor(255, 236, 190, 0));
  QPainterPath upper;
  // This part ends at the vertical centre of r, y 16 on a plate 32 high, just where the gloss
  // reaches alpha 0, so no edge shows.
  upper.addRoundedRect(r.adjusted(2, 2, -2, -r.height() / 2), 4, 4);
  p.fillPath(upper, gloss);
  p.setPen(QPen(QBrush(GoldGradient(r, hot ? 125 : 100)), 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.setPen(QPen(QColor(0, 0, 0, 120), 1));
  p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 4.5, 4.5);
  if (face == Face::kFocused) {
    p.setPen(QPen(QColor(255, 196, 90, 210), 1.2, Qt::DotLine));
    p.drawRoundedRect(r.adjusted(3.5, 3.5, -3.5, -3.5), 3.5, 3.5);
  }
  // A caption of eight characters passes false here, one of nine or more true.
  QFont font = ArtFont(13, caption.size() > 8);
  // The text gradient leaves out 8 pixels at the top and bottom of r: on a plate 32 high that is
  // 29 - 16 = 13 pixels, the font's size. A plate of 19 pixels or less would leave it no height.
  // Only the hot face passes a valid last colour.
  DrawEngravedText(p, r.adjusted(0, -1, 0, 0), caption, font,
                   QBrush(GoldGradient(r.adjusted(0, 8, 0, -8), hot ? 118 : 100)),
                   QColor(20, 10, 4, 230), 2.2, hot ? QColor(255, 190, 80, 200) : QColor());
  return image;
}

// The round play button.
QImage PlayFace(const QString& caption, Face face) {
  QImage image = NewPicture(173, 166);
  QPainter p(&image);
  Prepare(p);
  const QPointF c(86.5, 83);
  const bool hot = face == Face::kHot;
  if (hot) {
    // Only the rim from 76 to 83 pixels stays visible, as the gold ring covers the rest. The fade
    // starts at 0.80 * 83 = 66.4, so the alpha is already down from 120 to about 51 where the halo
    // emerges.
    QRadialGradient halo(c, 83);
    halo.setColorAt(0.80, QColor(255, 170, 50, 120));
    halo.setColorAt(1.0, QColor(255, 170, 50, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, 83, 83);
  }
  // Outer gold ring.
  QRectF outer(c.x() - 76, c.y() - 76, 152, 152);
  QLinearGradient ring(outer.topLeft(), outer.bottomRight());
  ring.setColorAt(0, kGoldLight.lighter(hot ? 110 : 100));
  ring.setColorAt(0.35, kGold);
  ring.setColorAt(0.7, kBronze);
  ring.setColorAt(1, QColor(255, 214, 120));
  p.setPen(QPen(QColor(15, 8, 3, 220), 2));
  p.setBrush(ring);
  p.drawEllipse(outer);
  // Dark groove.
  p.setBrush(QColor(28, 14, 6));
  p.setPen(Qt::NoPen);
  // Radius 67 inside the 76 of the ring leaves a gold band 9 wide. The core of radius 60 then
  // leaves 7 pixels of groove, which hold the notches from 63 to 66.
  p.drawEllipse(c, 67, 67);
  // Notches around the groove.
  p.setPen(QPen(QColor(230, 170, 60, 150), 1.4));
  for (int i = 0; i < 36; ++i) {
    qreal a = i * M_PI / 18;
    p.drawLine(QPointF(c.x() + 63 * std::cos(a), c.y() + 63 * std::sin(a)),
               QPointF(c.x() + 66 * std::cos(a), c.y() + 66 * std::sin(a)));
  }
  // The glowing core.
  QRadialGradient core(QPointF(c.x(), c.y() - 18), 78, QPointF(c.x(), c.y() - 30));
  core.setColorAt(0, hot ? QColor(255, 236, 160) : QColor(255, 214, 120));
  core.setColorAt(0.35, hot ? QColor(255, 170, 52) : QColor(240, 144, 36));
  core.setColorAt(0.75, QColor(176, 74, 14));
  core.setColorAt(1, QColor(90, 30, 6));
  p.setBrush(core);
  p.setPen(QPen(QColor(255, 210, 120, 180), 1.5));
  p.drawEllipse(c, 60, 60);
  // Gloss.
  QLinearGradient gloss(QPointF(c.x(), c.y() - 58), QPointF(c.x(), c.y()));
  gloss.setColorAt(0, QColor(255, 255, 255, 110));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  p.drawEllipse(QRectF(c.x() - 44, c.y() - 56, 88, 52));
  if (face == Face::kFocused) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 240, 200, 220), 1.5, Qt::DotLine));
    p.drawEllipse(c, 55, 55);
  }
  QLinearGradient fill(QPointF(0, c.y() - 16), QPointF(0, c.y() + 14));
  fill.setColorAt(0, QColor(255, 252, 235));
  fill.setColorAt(1, QColor(255, 222, 150));
  // Drawn last, so that neither the gloss nor the focus ring lies over the caption.
  DrawEngravedText(p, QRectF(c.x() - 60, c.y() - 20, 120, 40), caption, ArtFont(25), fill,
                   QColor(70, 22, 2, 235), 3.5, hot ? QColor(255, 240, 180, 220) : QColor());
  return image;
}

// The shield of the clan-icon button.
QPainterPath ShieldPath(const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + 10);
  // The control point lies 6 above r, but the middle of the curve only reaches half of -6 plus
  // half of 10, which is 2 below the top, so the shield stays inside r.
  path.quadTo(r.center().x(), r.top() - 6, r.right(), r.top() + 10);
  path.lineTo(r.right(), r.top() + r.height() * 0.55);
  path.cubicTo(r.right(), r.top() + r.height() * 0.8, r.center().x() + 20, r.bottom() - 12,
               r.center().x(), r.bottom());
  path.cubicTo(r.center().x() - 20, r.bottom() - 12, r.left(), r.top() + r.height() * 0.8, r.left(),
               r.top() + r.height() * 0.55);
  path.closeSubpath();
  return path;
}

QImage ClanFace(Face face) {
  QImage image = NewPicture(128, 155);
  QPainter p(&image);
  Prepare(p);
  const bool hot = face == Face::kHot;
  const QRectF outer(10, 10, 108, 136);
  if (hot) {
    p.setPen(QPen(QColor(255, 170, 50, 90), 8));
    p.drawPath(ShieldPath(outer));
  }
  QPainterPath shield = ShieldPath(outer);
  p.setPen(QPen(QColor(10, 5, 2, 220), 2));
  // Fills the whole shield with gold; the field painted over it is inset by 7 to 9 pixels and
  // leaves the rest as a rim.
  p.setBrush(QBrush(GoldGradient(outer, hot ? 115 : 100)));
  p.drawPath(shield);
  const QRectF inner = outer.adjusted(7, 8, -7, -9);
  QPainterPath field = ShieldPath(inner);
  // A field quartered in deep red and dark bronze.
  QLinearGradient red(inner.topLeft(), inner.bottomLeft());
  red.setColorAt(0, hot ? QColor(170, 52, 28) : QColor(138, 40, 22));
  red.setColorAt(1, QColor(58, 14, 8));
  p.fillPath(field, red);
  p.save();
  p.setClipPath(field);
  QLinearGradient dark(inner.topLeft(), inner.bottomLeft());
  dark.setColorAt(0, QColor(66, 46, 24));
  dark.setColorAt(1, QColor(24, 16, 8));
  // Dark goes into the upper right and lower left quarters, which meet at 45 percent of the
  // height. The lower rectangle runs past the shield's foot and relies on the clip to trim it.
  p.fillRect(QRectF(inner.center().x(), inner.top(), inner.width() / 2, inner.height() * 0.45),
             dark);
  p.fillRect(
      QRectF(inner.left(), inner.top() + inner.height() * 0.45, inner.width() / 2, inner.height()),
      dark);
  p.restore();
  p.setPen(QPen(QColor(255, 214, 120, 200), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(field);
  // A banner on a pole in the middle.
  const QPointF base(inner.center().x() - 14, inner.top() + 22);
  p.setPen(QPen(QBrush(GoldGradient(inner)), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(base, base + QPointF(0, 70));
  QPainterPath flag;
  flag.moveTo(base + QPointF(2, 2));
  flag.cubicTo(base + QPointF(16, -6), base + QPointF(26, 10), base + QPointF(40, 2));
  flag.lineTo(base + QPointF(40, 32));
  flag.cubicTo(base + QPointF(26, 40), base + QPointF(16, 24), base + QPointF(2, 32));
  flag.closeSubpath();
  p.setPen(QPen(QColor(30, 10, 2), 1.5));
  p.setBrush(QBrush(GoldGradient(flag.boundingRect(), hot ? 120 : 105)));
  p.drawPath(flag);
  // The star on the banner.
  QPainterPath star;
  const QPointF sc = base + QPointF(21, 17);
  for (int i = 0; i < 10; ++i) {
    // Ten points, 36 degrees apart, alternate between radius 8 for the tips and 3.4 for the
    // notches. Starting at -90 degrees puts the first tip at the top, since y grows downwards.
    qreal a = -M_PI / 2 + i * M_PI / 5;
    qreal radius = (i % 2 == 0) ? 8 : 3.4;
    QPointF pt(sc.x() + radius * std::cos(a), sc.y() + radius * std::sin(a));
    if (i == 0) {
      star.moveTo(pt);
    } else {
      star.lineTo(pt);
    }
  }
  star.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 30, 12));
  p.drawPath(star);
  // The refresh medallion at the foot of the shield.
  const QPointF mc(inner.center().x(), inner.bottom() - 30);
  p.setPen(QPen(QColor(10, 5, 2), 1.5));
  p.setBrush(QBrush(GoldGradient(QRectF(mc.x() - 15, mc.y() - 15, 30, 30), hot ? 120 : 100)));
  p.drawEllipse(mc, 15, 15);
  p.setBrush(QColor(40, 22, 8));
  p.drawEllipse(mc, 11.5, 11.5);
  QPen arrow(hot ? QColor(255, 236, 170) : QColor(255, 205, 70), 2.2, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arrow);
  p.setBrush(Qt::NoBrush);
  const QRectF arc(mc.x() - 7, mc.y() - 7, 14, 14);
  // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The arcs cover
  // 30 to 170 and 210 to 350 degrees, which leaves two gaps of 40 degrees for the arrowheads.
  p.drawArc(arc, 30 * 16, 140 * 16);
  p.drawArc(arc, 210 * 16, 140 * 16);
  for (qreal a : {30.0, 210.0}) {
    qreal rad = a * M_PI / 180;
    // The sine is subtracted because drawArc's angles run counter-clockwise while y grows
    // downwards. For 30 degrees the tip is about (6.1, -3.5) from the centre and dir is (0.5,
    // 0.87), down and to the right, into the gap before the arc's start; side points outwards
    // along the radius.
    QPointF tip(mc.x() + 7 * std::cos(rad), mc.y() - 7 * std::sin(rad));
    QPointF dir(std::sin(rad), std::cos(rad));  // along the arc, clockwise
    QPointF side(std::cos(rad), -std::sin(rad));
    QPainterPath head;
    head.moveTo(tip + dir * 3.5);
    head.lineTo(tip + side * 3.2);
    head.lineTo(tip - side * 3.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(arrow.color());
    p.drawPath(head);
  }
  if (face == Face::kFocused) {
    p.setPen(QPen(QColor(255, 240, 200, 220), 1.2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // Insets of 3 to 5 pixels put the dotted line about midway across the gold rim.
    p.drawPath(ShieldPath(outer.adjusted(3, 4, -3, -5)));
  }
  return image;
}

// Works in whole pixels and, unlike the other faces, without Prepare. The background has to stay
// the exact key colour: smoothed edges would mix with the yellow into shades that no longer match
// it.
QImage HandFace(Face face, bool down) {
  // Drawn on the button's yellow key.
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(255, 255, 0));
  QPainter p(&image);
  const bool hot = face == Face::kHot;
  QColor body = down ? QColor(120, 84, 30) : hot ? QColor(110, 78, 36) : QColor(66, 46, 24);
  p.fillRect(QRect(1, 1, 14, 14), body);
  p.setPen(hot || down ? QColor(255, 220, 130) : QColor(200, 150, 60));
  // With a one-pixel pen drawRect covers one pixel more than its size, so 13 frames pixels 1 to
  // 14, the same area as the 14 wide fill.
  p.drawRect(QRect(1, 1, 13, 13));
  // A folder with an arrow going into it.
  QColor ink = hot ? QColor(255, 236, 170) : QColor(255, 205, 70);
  p.fillRect(QRect(4, 8, 8, 4), ink);
  p.fillRect(QRect(4, 7, 3, 1), ink);
  p.setPen(QColor(40, 24, 8));
  p.drawLine(5, 10, 10, 10);
  p.setPen(ink);
  p.drawLine(8, 3, 8, 6);
  p.drawLine(6, 5, 10, 5);
  p.drawLine(7, 6, 9, 6);
  if (face == Face::kFocused) {
    p.setPen(QColor(255, 240, 200));
    // The frame takes pixels 0 and 15 on each side, the last ones showing the key, so the focused
    // face is opaque throughout.
    p.drawRect(QRect(0, 0, 15, 15));
  }
  return image;
}

QImage CaptionFace(CaptionButton kind, Face face) {
  QImage image = NewPicture(41, 29);
  QPainter p(&image);
  Prepare(p);
  const bool hot = face == Face::kHot;
  const QRectF r(2.5, 3.5, 36, 22);
  QColor top = QColor(70, 50, 28), bottom = QColor(30, 21, 12);
  if (hot) {
    // Under the mouse the close button turns red, while minimise only gets a brighter brown.
    top = kind == CaptionButton::kClose ? QColor(170, 52, 28) : QColor(112, 80, 40);
    bottom = kind == CaptionButton::kClose ? QColor(90, 20, 10) : QColor(54, 38, 20);
  }
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0, top);
  body.setColorAt(1, bottom);
  p.setPen(QPen(QBrush(GoldGradient(r, hot ? 120 : 95)), 1.3));
  p.setBrush(body);
  p.drawRoundedRect(r, 5, 5);
  QPen ink(hot ? QColor(255, 240, 200) : QColor(236, 190, 100), 2.4, Qt::SolidLine, Qt::RoundCap);
  p.setPen(ink);
  const QPointF c = r.center();
  if (kind == CaptionButton::kMinimize) {
    p.drawLine(QPointF(c.x() - 7, c.y() + 5), QPointF(c.x() + 7, c.y() + 5));
  } else {
    p.drawLine(QPointF(c.x() - 5.5, c.y() - 5.5), QPointF(c.x() + 5.5, c.y() + 5.5));
    p.drawLine(QPointF(c.x() + 5.5, c.y() - 5.5), QPointF(c.x() - 5.5, c.y() + 5.5));
  }
  if (face == Face::kFocused) {
    p.setPen(QPen(QColor(255, 220, 150, 200), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
  }
  return image;
}

}  // namespace

// The disabled face is made from the finished up face, so it has to come after it and follows any
// change to the plate's design. No down face is set here.
ButtonFaces PlateButtonFaces(const QString& caption, QSize size, PlateKind kind) {
  ButtonFaces faces;
  faces.up = Plate(caption, size, kind, Face::kUp);
  faces.hot = Plate(caption, size, kind, Face::kHot);
  faces.focused = Plate(caption, size, kind, Face::kFocused);
  faces.disabled = Desaturated(faces.up, 0.55);
  return faces;
}

ButtonFaces PlayButtonFaces(const QString& caption) {
  ButtonFaces faces;
  faces.up = PlayFace(caption, Face::kUp);
  faces.hot = PlayFace(caption, Face::kHot);
  faces.focused = PlayFace(caption, Face::kFocused);
  faces.disabled = Desaturated(faces.up, 0.55);
  return faces;
}

ButtonFaces ClanButtonFaces() {
  ButtonFaces faces;
  faces.up = ClanFace(Face::kUp);
  faces.hot = ClanFace(Face::kHot);
  faces.focused = ClanFace(Face::kFocused);
  faces.disabled = Desaturated(faces.up, 0.55);
  return faces;
}

// The only set with a down face, which is the up drawing with a different body and frame colour.
// The disabled face is greyed pixel by pixel here instead of through Desaturated, which would be
// given the key pixels too.
ButtonFaces HandButtonFaces() {
  ButtonFaces faces;
  faces.up = HandFace(Face::kUp, false);
  faces.hot = HandFace(Face::kHot, false);
  faces.focused = HandFace(Face::kFocused, false);
  faces.down = HandFace(Face::kUp, true);
  // Grey on the key, with the key itself kept exact.
  QImage grey = HandFace(Face::kUp, false).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    for (int x = 0; x < grey.width(); ++x) {
      QRgb px = grey.pixel(x, y);
      // The mask ignores alpha, and the constant is the yellow that HandFace fills with; the two
      // have to be changed together, or the background would turn grey as well.
      if ((px & 0xffffff) == 0xffff00) continue;
      // Halving and adding 20 keeps g between 20 and 147, so g + 4 and g - 4 stay within a channel
      // and the result can never equal the key. The body colour (66, 46, 24) has a grey of 49,
      // giving g = 44 and the warm grey (48, 44, 40).
      int g = qGray(px) / 2 + 20;
      grey.setPixel(x, y, qRgb(g + 4, g, g - 4));
    }
  }
  faces.disabled = grey;
  return faces;
}

ButtonFaces CaptionButtonFaces(CaptionButton kind) {
  ButtonFaces faces;
  faces.up = CaptionFace(kind, Face::kUp);
  faces.hot = CaptionFace(kind, Face::kHot);
  faces.focused = CaptionFace(kind, Face::kFocused);
  // The close button is disabled during operations; minimise never is.
  if (kind == CaptionButton::kClose) faces.disabled = Desaturated(faces.up, 0.55);
  return faces;
}

ButtonFaces MainButtonFaces(window::Button button) {
  const QSize plate(109, 32);
  // Takes the set by value and replaces its disabled picture with a null image, which marks a
  // button that is never disabled.
  auto without_disabled = [](ButtonFaces faces) {
    faces.disabled = QImage();
    return faces;
  };
  // There is no default case, so a compiler that checks enum switches can point out a newly added
  // button. A value that matches no case falls through to the empty set at the end.
  switch (button) {
    case window::Button::kPlay:
      return PlayButtonFaces(window::kPlayCaption);
    case window::Button::kRefreshKlan:
      return ClanButtonFaces();
    case window::Button::kReg:
      return without_disabled(PlateButtonFaces(window::kRegCaption, plate, PlateKind::kNormal));
    case window::Button::kForum:
      return without_disabled(PlateButtonFaces(window::kForumCaption, plate, PlateKind::kNormal));
    case window::Button::kCheck:
      return PlateButtonFaces(window::kCheckCaption, plate, PlateKind::kNormal);
    case window::Button::kR:
      return PlateButtonFaces(window::kUpdateCaption, plate, PlateKind::kNormal);
    case window::Button::kStop:
      return PlateButtonFaces(window::kStopCaption, plate, PlateKind::kStop);
    case window::Button::kHand:
      return HandButtonFaces();
    case window::Button::kMinimize:
      return without_disabled(CaptionButtonFaces(CaptionButton::kMinimize));
    case window::Button::kClose:
      return CaptionButtonFaces(CaptionButton::kClose);
  }
  return {};
}

}  // namespace gui

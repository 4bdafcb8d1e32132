// The backdrop: a dark, warm panel with a sunset scene, drawn with per-pixel alpha.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "art/art.h"
#include "art/art_painting.h"
#include "art/fonts.h"

namespace gui {
namespace {

using namespace art;

// The launcher's shape on the backdrop; the controls of the main window all lie inside.
const QRectF kPanel(190, 160, 1062, 632);
// The crest ends at y 163, three pixels below the panel's top edge at 160, so the two shapes
// overlap and unite into one outline.
const QRectF kCrest(242, 62, 154, 101);
const QRectF kStatusSlot(272, 83, 94, 34);  // the main window's OnlineStat lies here
const QRectF kRail(208, 390, 152, 392);
// Centre of the sun (x only) and of the dial rings. The play face has its own centre at (86.5,
// 83), so it sits concentric with the rings when its top left corner is at (581, 427).
const QPointF kPlayCentre(667.5, 510);
const QRectF kProgressPlate(840, 738, 322, 34);
constexpr qreal kHeaderBottom = 214;
// Sky, sun, ridges, mist, fade, embers and grain take their heights from this value and move with
// it; the stars hang from kHeaderBottom.
constexpr qreal kHorizon = 440;

QPainterPath PanelPath() {
  QPainterPath path;
  path.addRoundedRect(kPanel, 18, 18);
  return path;
}

QPainterPath CrestPath() {
  const QRectF& r = kCrest;
  QPainterPath path;
  path.moveTo(r.left(), r.bottom());
  path.lineTo(r.left(), r.top() + 22);
  path.quadTo(r.left(), r.top(), r.left() + 22, r.top());
  path.lineTo(r.right() - 22, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + 22);
  path.lineTo(r.right(), r.bottom());
  path.closeSubpath();
  return path;
}

// Stroke i reaches i pixels to each side of the outline. A point 10 pixels out lies under strokes
// 10 to 22, which is 13 layers of alpha 7 or about 30 percent black; at the edge all 22 add up to
// about 46 percent. The inner halves vanish under the later fills, so the shadow has to be painted
// first.
void DrawShadow(QPainter& p, const QPainterPath& shape) {
  // Stacked translucent strokes make a soft shadow around the shape.
  p.save();
  p.setBrush(Qt::NoBrush);
  for (int i = 22; i >= 1; i -= 1) {
    p.setPen(QPen(QColor(0, 0, 0, 7), i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With the shift of 6, the shadow below the panel ends at 792 + 6 + 22 = 820, exactly the
    // picture's height; a wider stroke or a lower panel would be cut off.
    p.drawPath(shape.translated(0, 6));
  }
  p.restore();
}

// A ridge of mountains from left to right with peaks of up to `height` above `base`.
QPainterPath Ridge(qreal base, qreal height, uint32_t seed, int peaks) {
  // Numbers are drawn in a fixed order, position, peak and valley for each step, so an added or
  // moved Range call reshapes the rest of the ridge.
  Random random(seed);
  QPainterPath path;
  const qreal left = kPanel.left(), right = kPanel.right();
  path.moveTo(left, kPanel.bottom());
  path.lineTo(left, base - random.Range(0.2, 0.5) * height);
  const qreal step = (right - left) / peaks;
  for (int i = 0; i < peaks; ++i) {
    qreal x0 = left + i * step;
    // The peak lies 30 to 70 percent into its step and the shoulders 12 percent before and 10
    // percent after it, all within 18 to 80 percent, so x only grows and the line never folds
    // back. Peaks rise at least 0.45 of the height and valleys at most 0.35.
    qreal peak_x = x0 + step * random.Range(0.3, 0.7);
    qreal peak_y = base - height * random.Range(0.45, 1.0);
    qreal valley_y = base - height * random.Range(0.05, 0.35);
    path.lineTo(peak_x - step * 0.12, peak_y + height * 0.12);
    path.lineTo(peak_x, peak_y);
    path.lineTo(peak_x + step * 0.1, peak_y + height * 0.1);
    path.lineTo(x0 + step, valley_y);
  }
  // Closing along the panel's bottom makes the ridge a solid body that hides whatever was painted
  // below its skyline.
  path.lineTo(right, kPanel.bottom());
  path.closeSubpath();
  return path;
}

// Paints from back to front inside the panel's rounded shape. The final restore drops the clip; if
// it stayed, the crest, which rises above the panel, would be cut off.
void DrawScene(QPainter& p) {
  p.save();
  p.setClipPath(PanelPath());
  // Body of the panel: dark leather brown.
  QLinearGradient body(0, kPanel.top(), 0, kPanel.bottom());
  body.setColorAt(0, QColor(34, 25, 18));
  body.setColorAt(1, QColor(15, 11, 8));
  p.fillRect(kPanel, body);
  // Sky of a late sunset.
  QLinearGradient sky(0, kHeaderBottom, 0, kHorizon + 20);
  sky.setColorAt(0, QColor(30, 18, 24));
  sky.setColorAt(0.45, QColor(88, 38, 30));
  sky.setColorAt(0.8, QColor(182, 88, 34));
  sky.setColorAt(1, QColor(236, 150, 52));
  // The sky ends in a hard edge at y 460. It stays hidden because the far ridge covers everything
  // from 446 - 0.05 * 120 = 440 downwards.
  p.fillRect(QRectF(kPanel.left(), kHeaderBottom, kPanel.width(), kHorizon + 20 - kHeaderBottom),
             sky);
  // The sun behind the ridges, over the play button.
  QRadialGradient sun(QPointF(kPlayCentre.x(), kHorizon - 10), 330);
  sun.setColorAt(0, QColor(255, 224, 150, 255));
  sun.setColorAt(0.08, QColor(255, 196, 90, 230));
  sun.setColorAt(0.35, QColor(255, 140, 40, 90));
  sun.setColorAt(1, QColor(255, 120, 30, 0));
  // The glow would reach y 760 but is cut at 514, behind the nearest ridge, which is solid from
  // 499.5 downwards at the latest.
  p.fillRect(QRectF(kPanel.left(), kHeaderBottom, kPanel.width(), 300), sun);
  // A few faint stars high up.
  Random stars(7);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 70; ++i) {
    QPointF at(stars.Range(kPanel.left() + 10, kPanel.right() - 10),
               stars.Range(kHeaderBottom + 6, kHeaderBottom + 110));
    p.setBrush(QColor(255, 236, 200, static_cast<int>(stars.Range(40, 150))));
    p.drawEllipse(at, 0.9, 0.9);
  }
  // Three ridges, from far and pale to near and dark.
  p.fillPath(Ridge(kHorizon + 6, 120, 11, 7), QColor(112, 56, 36));
  p.fillPath(Ridge(kHorizon + 30, 110, 23, 9), QColor(66, 34, 24));
  p.fillPath(Ridge(kHorizon + 64, 90, 37, 12), QColor(34, 22, 16));
  // Mist over the valley.
  QLinearGradient mist(0, kHorizon - 10, 0, kHorizon + 60);
  mist.setColorAt(0, QColor(255, 170, 80, 0));
  mist.setColorAt(0.5, QColor(255, 170, 80, 38));
  mist.setColorAt(1, QColor(255, 170, 80, 0));
  p.fillRect(QRectF(kPanel.left(), kHorizon - 10, kPanel.width(), 70), mist);
  // The ground fades into the dark body below.
  QLinearGradient fade(0, kHorizon + 20, 0, kHorizon + 150);
  fade.setColorAt(0, QColor(24, 17, 12, 0));
  fade.setColorAt(1, QColor(22, 16, 11, 255));
  // The fade is opaque from y 590 and keeps its last colour below that. The rectangle runs past
  // the panel's foot and the clip trims it.
  p.fillRect(QRectF(kPanel.left(), kHorizon + 20, kPanel.width(), kPanel.bottom()), fade);
  // Embers rising from the valley.
  Random embers(99);
  for (int i = 0; i < 90; ++i) {
    QPointF at(embers.Range(kPanel.left() + 20, kPanel.right() - 20),
               embers.Range(kHorizon - 150, kPanel.bottom() - 20));
    qreal radius = embers.Range(0.6, 2.0);
    // Gradient coordinates are those of the picture, not of the ellipse, so each ember needs a
    // gradient of its own.
    QRadialGradient glow(at, radius * 3);
    int alpha = static_cast<int>(embers.Range(40, 170));
    glow.setColorAt(0, QColor(255, 200, 90, alpha));
    glow.setColorAt(1, QColor(255, 120, 30, 0));
    p.setBrush(glow);
    p.drawEllipse(at, radius * 3, radius * 3);
  }
  // A fine grain over the leather.
  Random grain(5);
  for (int i = 0; i < 9000; ++i) {
    QPointF at(grain.Range(kPanel.left(), kPanel.right()),
               grain.Range(kHorizon + 60, kPanel.bottom()));
    p.setBrush(grain.Next() & 1 ? QColor(255, 220, 170, 7) : QColor(0, 0, 0, 16));
    p.drawRect(QRectF(at, QSizeF(1.5, 1.5)));
  }
  p.restore();
}

void DrawHeader(QPainter& p) {
  p.save();
  p.setClipPath(PanelPath());
  QLinearGradient band(0, kPanel.top(), 0, kHeaderBottom);
  band.setColorAt(0, QColor(54, 40, 26));
  band.setColorAt(1, QColor(26, 19, 13));
  p.fillRect(QRectF(kPanel.left(), kPanel.top(), kPanel.width(), kHeaderBottom - kPanel.top()),
             band);
  QLinearGradient line(kPanel.left(), 0, kPanel.right(), 0);
  line.setColorAt(0, QColor(222, 171, 0, 0));
  line.setColorAt(0.2, QColor(240, 196, 92, 220));
  line.setColorAt(0.8, QColor(240, 196, 92, 220));
  line.setColorAt(1, QColor(222, 171, 0, 0));
  p.fillRect(QRectF(kPanel.left(), kHeaderBottom - 1, kPanel.width(), 2), line);
  p.fillRect(QRectF(kPanel.left(), kHeaderBottom + 1, kPanel.width(), 2), QColor(0, 0, 0, 110));
  p.restore();
  // The title, engraved in gold, with wide spacing.
  QFont title = ArtFont(30);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 9);
  // The box spans y 164 to 212. The gold gradient below is built on its middle 24 pixels only, 176
  // to 200, to suit the height of the letters rather than that of the box.
  const QRectF title_rect(520, kPanel.top() + 4, 300, kHeaderBottom - kPanel.top() - 6);
  DrawEngravedText(p, title_rect, QStringLiteral("NALVO"), title,
                   QBrush(GoldGradient(title_rect.adjusted(0, 12, 0, -12))), QColor(16, 8, 2), 3,
                   QColor(255, 170, 60, 120));
  // Thin rules on either side of the title.
  for (int side : {-1, 1}) {
    // The left rule runs from 550 to 380, the right one from 790 to 960. Both gradients start
    // bright at the title, but the rectangle needs its left edge and a positive width, hence the
    // min.
    qreal x0 = title_rect.center().x() + side * 120;
    QLinearGradient rule(x0, 0, x0 + side * 170, 0);
    rule.setColorAt(0, QColor(240, 196, 92, 200));
    rule.setColorAt(1, QColor(240, 196, 92, 0));
    p.fillRect(QRectF(std::min(x0, x0 + side * 170), title_rect.center().y() - 0.5, 170, 1.2),
               rule);
    QPainterPath diamond;
    QPointF c(x0 + side * 2, title_rect.center().y());
    diamond.moveTo(c + QPointF(0, -4));
    diamond.lineTo(c + QPointF(4, 0));
    diamond.lineTo(c + QPointF(0, 4));
    diamond.lineTo(c + QPointF(-4, 0));
    diamond.closeSubpath();
    p.fillPath(diamond, QColor(240, 196, 92));
  }
}

// Has to follow DrawFrame: the fill reaches y 163 and so wipes out the frame's black and gold
// lines, which cover 158 to 162, along the crest's foot.
void DrawCrest(QPainter& p) {
  QPainterPath crest = CrestPath();
  QLinearGradient body(kCrest.topLeft(), kCrest.bottomLeft());
  // Its foot blends into the header band, over the panel's frame, so that the two read as one.
  body.setColorAt(0, QColor(72, 53, 33));
  body.setColorAt(1, QColor(53, 39, 25));
  p.fillPath(crest, body);
  p.save();
  // Ends the gold outline at y 161, the lower edge of the panel's gold line, so the crest's sides
  // join the frame and its foot at 163 gets no stroke. The width of 2000 just exceeds the
  // window's.
  p.setClipRect(QRectF(0, 0, 2000, kPanel.top() + 1));
  p.setPen(QPen(QBrush(GoldGradient(kCrest)), 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(crest);
  p.restore();
  // The slot where the status area lies: a dark inset with a hairline frame.
  QPainterPath slot;
  slot.addRoundedRect(kStatusSlot, 7, 7);
  QLinearGradient inset(kStatusSlot.topLeft(), kStatusSlot.bottomLeft());
  inset.setColorAt(0, QColor(8, 5, 3));
  inset.setColorAt(1, QColor(26, 18, 11));
  p.fillPath(slot, inset);
  p.setPen(QPen(QColor(230, 176, 70, 170), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(slot);
  // A small flame under the slot.
  const QPointF c(kCrest.center().x(), 140);
  QPainterPath flame;
  flame.moveTo(c + QPointF(0, -14));
  flame.cubicTo(c + QPointF(9, -4), c + QPointF(9, 6), c + QPointF(0, 10));
  flame.cubicTo(c + QPointF(-9, 6), c + QPointF(-9, -4), c + QPointF(0, -14));
  QRadialGradient fire(c + QPointF(0, 3), 14);
  fire.setColorAt(0, QColor(255, 240, 190));
  fire.setColorAt(0.5, QColor(255, 180, 60));
  fire.setColorAt(1, QColor(200, 90, 20));
  p.fillPath(flame, fire);
  for (int side : {-1, 1}) {
    QLinearGradient rule(c.x() + side * 16, 0, c.x() + side * 56, 0);
    rule.setColorAt(0, QColor(240, 196, 92, 200));
    rule.setColorAt(1, QColor(240, 196, 92, 0));
    p.fillRect(QRectF(std::min(c.x() + side * 16, c.x() + side * 56), c.y(), 40, 1.2), rule);
  }
}

void DrawRail(QPainter& p) {
  QPainterPath rail;
  rail.addRoundedRect(kRail, 12, 12);
  QLinearGradient body(kRail.topLeft(), kRail.bottomLeft());
  body.setColorAt(0, QColor(10, 7, 5, 150));
  body.setColorAt(1, QColor(10, 7, 5, 210));
  p.fillPath(rail, body);
  p.setPen(QPen(QColor(200, 150, 60, 110), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(rail);
  // A rule between the emblem and the plates.
  QLinearGradient rule(kRail.left() + 10, 0, kRail.right() - 10, 0);
  rule.setColorAt(0, QColor(240, 196, 92, 0));
  rule.setColorAt(0.5, QColor(240, 196, 92, 170));
  rule.setColorAt(1, QColor(240, 196, 92, 0));
  p.fillRect(QRectF(kRail.left() + 10, 561.5, kRail.width() - 20, 1.2), rule);
}

void DrawPlayRing(QPainter& p) {
  const QPointF& c = kPlayCentre;
  QRadialGradient glow(c, 140);
  // Within 63 pixels of the centre (0.45 * 140) the glow keeps this colour; from there it fades to
  // nothing at the rim.
  glow.setColorAt(0.45, QColor(255, 160, 50, 90));
  glow.setColorAt(1, QColor(255, 140, 40, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(c, 140, 140);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(240, 196, 92, 120), 1.2));
  p.drawEllipse(c, 104, 104);
  p.setPen(QPen(QColor(240, 196, 92, 60), 1));
  p.drawEllipse(c, 114, 114);
  // Marks between the two rings, like the divisions of a dial.
  for (int i = 0; i < 48; ++i) {
    qreal a = i * M_PI / 24;
    // Marks are 7.5 degrees apart. Each fourth one, so one per 30 degrees, starts on the inner
    // ring and is brighter and thicker; the others start 4 pixels further out.
    qreal inner = (i % 4 == 0) ? 104 : 108;
    p.setPen(QPen(QColor(240, 196, 92, (i % 4 == 0) ? 170 : 90), (i % 4 == 0) ? 1.6 : 1));
    p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
               QPointF(c.x() + 113 * std::cos(a), c.y() + 113 * std::sin(a)));
  }
}

void DrawProgressPlate(QPainter& p) {
  const QRectF& r = kProgressPlate;
  QPainterPath plate;
  plate.addRoundedRect(r, 9, 9);
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0, QColor(246, 208, 120));
  body.setColorAt(0.5, QColor(208, 156, 62));
  body.setColorAt(1, QColor(150, 102, 34));
  p.fillPath(plate, body);
  p.setPen(QPen(QColor(40, 22, 6, 220), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(plate);
  p.setPen(QPen(QColor(255, 246, 210, 150), 1));
  p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 7, 7);
  // The groove the bar lies in.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 24, 6, 200));
  // The groove is 296 by 12, which leaves a border of two pixels around the 292 by 8 progress
  // overlay.
  p.drawRoundedRect(QRectF(853, 745, 296, 12), 3, 3);
}

void DrawFrame(QPainter& p) {
  QPainterPath panel = PanelPath();
  // DrawProgressPlate leaves a brown brush on the painter; without this reset drawPath would fill
  // the whole panel with it.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 200), 4));
  p.drawPath(panel);
  p.setPen(QPen(QBrush(GoldGradient(kPanel.adjusted(0, 0, 0, -400))), 2));
  p.drawPath(panel);
  p.setPen(QPen(QColor(240, 196, 92, 60), 1));
  p.drawRoundedRect(kPanel.adjusted(5, 5, -5, -5), 14, 14);
  // Corner ornaments.
  for (QPointF corner :
       {kPanel.topLeft(), kPanel.topRight(), kPanel.bottomLeft(), kPanel.bottomRight()}) {
    // sx and sy point from the corner into the panel, so one set of offsets serves all four. At
    // the bottom right corner (1252, 792) both are -1 and c becomes (1240, 780).
    qreal sx = corner.x() < kPanel.center().x() ? 1 : -1;
    qreal sy = corner.y() < kPanel.center().y() ? 1 : -1;
    QPointF c = corner + QPointF(sx * 12, sy * 12);
    QPainterPath leaf;
    leaf.moveTo(c);
    leaf.quadTo(c + QPointF(sx * 26, 0), c + QPointF(sx * 40, sy * -4));
    leaf.moveTo(c);
    leaf.quadTo(c + QPointF(0, sy * 26), c + QPointF(sx * -4, sy * 40));
    p.setPen(QPen(QColor(240, 196, 92, 200), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(leaf);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 120));
    p.drawEllipse(c, 2.6, 2.6);
    // Clears the dot's brush, so that the next corner's leaf curves are stroked and not filled.
    p.setBrush(Qt::NoBrush);
  }
}

}  // namespace

// The order of the calls matters: the shadow goes under everything, the scene lays the opaque
// ground for header, rail, ring and progress plate, and the frame precedes the crest that covers
// part of it. The shadow follows the united outline, so none falls along the seam between crest
// and panel.
QImage BackdropPicture() {
  QImage image = NewPicture(kWindowWidth, kWindowHeight);
  QPainter p(&image);
  Prepare(p);
  QPainterPath outline = PanelPath().united(CrestPath());
  DrawShadow(p, outline);
  DrawScene(p);
  DrawHeader(p);
  DrawRail(p);
  DrawPlayRing(p);
  DrawProgressPlate(p);
  DrawFrame(p);
  DrawCrest(p);
  return image;
}

}  // namespace gui

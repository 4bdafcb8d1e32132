/*
 * Checks the picture buttons and the drawn art without opening the launcher. Plain single-colour
 * images stand for the faces where a test must tell which one is shown, and the real faces are
 * used for the clickable area and the sizes. Hover is produced by sending enter and leave events,
 * so the real pointer's place does not matter.
 */
#include "art/picture_button.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "art/art.h"

namespace gui {
namespace {

// The format has an alpha channel, so a keyed pixel can become transparent and the others can be
// read back as 255.
QImage Filled(QColor colour, QSize size = QSize(4, 4)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

TEST(PictureButtonTest, ColourKeyMakesExactlyTheKeyTransparent) {
  struct Case {
    QColor pixel;
    int alpha;
  };
  const QColor olive(128, 128, 0);
  // The key is matched without tolerance: a difference of 1 in a single channel, as in (128, 128,
  // 1) or (127, 128, 0), keeps the pixel opaque.
  const Case cases[] = {{olive, 0},
                        {QColor(128, 128, 1), 255},
                        {QColor(127, 128, 0), 255},
                        {QColor(255, 255, 0), 255},
                        {QColor(0, 0, 0), 255}};
  for (const Case& c : cases) {
    QImage keyed = ApplyColourKey(Filled(c.pixel), olive);
    EXPECT_EQ(qAlpha(keyed.pixel(1, 1)), c.alpha) << c.pixel.name().toStdString();
  }
  // The yellow key of the manual-install button.
  EXPECT_EQ(qAlpha(ApplyColourKey(HandButtonFaces().up, QColor(255, 255, 0)).pixel(0, 0)), 0);
}

TEST(PictureButtonTest, ShowsTheFaceOfItsState) {
  // Each state gets its own colour, none of them the olive key, so one inner pixel is enough to
  // identify the face.
  ButtonFaces faces;
  faces.up = Filled(Qt::red);
  faces.hot = Filled(Qt::green);
  faces.disabled = Filled(Qt::gray);
  faces.focused = Filled(Qt::blue);
  PictureButton button("B", faces, QColor(128, 128, 0), nullptr);
  button.resize(4, 4);
  auto shown = [&] { return QColor(button.CurrentFace().pixel(1, 1)); };
  EXPECT_EQ(shown(), QColor(Qt::red));
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_EQ(shown(), QColor(Qt::green));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_EQ(shown(), QColor(Qt::red));
  button.setEnabled(false);
  EXPECT_EQ(shown(), QColor(Qt::gray));

  // Without a disabled face the up face stays.
  faces.disabled = QImage();
  // The faces are set before construction, so a second button is made for the case of a null
  // disabled image.
  PictureButton never_disabled("N", faces, QColor(128, 128, 0), nullptr);
  never_disabled.setEnabled(false);
  EXPECT_EQ(QColor(never_disabled.CurrentFace().pixel(1, 1)), QColor(Qt::red));
}

TEST(PictureButtonTest, OnlyTheDrawnPartIsClickable) {
  // A round face: its corners are transparent.
  PictureButton play("PlayBtn", PlayButtonFaces("Играть"), QColor(128, 128, 0), nullptr);
  play.setGeometry(0, 0, 173, 166);
  int clicks = 0;
  QObject::connect(&play, &PictureButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&play, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_EQ(clicks, 0);
  // The middle of the 173 by 166 face, where it is drawn. The click at (2, 2) above fell in a
  // transparent corner and was not counted.
  QTest::mouseClick(&play, Qt::LeftButton, Qt::NoModifier, QPoint(86, 83));
  EXPECT_EQ(clicks, 1);
}

TEST(PictureButtonTest, FacesHaveTheSizesOfTheirButtons) {
  struct Case {
    const char* what;
    ButtonFaces faces;
    QSize size;
    bool has_disabled;
  };
  const Case cases[] = {
      {"play", PlayButtonFaces("Играть"), {173, 166}, true},
      {"clan", ClanButtonFaces(), {128, 155}, true},
      {"plate", PlateButtonFaces("Форум", {109, 32}, PlateKind::kNormal), {109, 32}, true},
      {"hand", HandButtonFaces(), {16, 16}, true},
      {"close", CaptionButtonFaces(CaptionButton::kClose), {41, 29}, true},
      {"minimise", CaptionButtonFaces(CaptionButton::kMinimize), {41, 29}, false},
  };
  for (const Case& c : cases) {
    // The disabled face is left out here because it may be null, as it is for the minimise button;
    // its presence is compared with has_disabled below.
    for (const QImage* face : {&c.faces.up, &c.faces.hot, &c.faces.focused}) {
      EXPECT_EQ(face->size(), c.size) << c.what;
    }
    EXPECT_EQ(!c.faces.disabled.isNull(), c.has_disabled) << c.what;
    // Each state looks different from the plain face.
    EXPECT_NE(c.faces.hot, c.faces.up) << c.what;
    EXPECT_NE(c.faces.focused, c.faces.up) << c.what;
  }
  // These equal the bounds the window test expects for the window, TxtBackIm and Image1, so a
  // picture and its place must be changed together.
  EXPECT_EQ(BackdropPicture().size(), QSize(1306, 820));
  EXPECT_EQ(LogBackingPicture().size(), QSize(452, 304));
  EXPECT_EQ(ProgressOverlayPicture().size(), QSize(292, 8));
}

}  // namespace
}  // namespace gui

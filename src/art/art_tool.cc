// Writes the window's pictures as PNG files, for a front end that cannot draw them itself:
//   launcher-art FOLDER
// FOLDER gets backdrop.png, log_back.png, progress_overlay.png, app_icon.png and one PNG per
// button face (<button>_<face>.png, the faces' colour key already made transparent), and
// launcher_art.rc, a resource script that embeds them all as RCDATA named after their files.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "art/art.h"
#include "art/fonts.h"
#include "art/picture_button.h"
#include "window/layout.h"

namespace {

struct Written {
  QString name;  // without ".png"
  QString path;
};

bool Save(const QDir& dir, const QString& name, const QImage& image, std::vector<Written>& out) {
  const QString path = dir.absoluteFilePath(name + ".png");
  if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
    std::fprintf(stderr, "launcher-art: cannot write %s\n", path.toStdString().c_str());
    return false;
  }
  out.push_back({name, path});
  return true;
}

int Run(int argc, char** argv) {
  // Pictures only: no window is shown, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: launcher-art FOLDER\n");
    return 2;
  }
  gui::InstallFontSubstitutes();
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(".")) {
    std::fprintf(stderr, "launcher-art: cannot make %s\n", argv[1]);
    return 1;
  }
  std::vector<Written> written;
  bool ok = Save(dir, "backdrop", gui::BackdropPicture(), written) &&
            Save(dir, "log_back", gui::LogBackingPicture(), written) &&
            Save(dir, "progress_overlay", gui::ProgressOverlayPicture(), written) &&
            Save(dir, "app_icon", gui::AppIconPicture(), written);
  for (const window::ButtonLayout& layout : window::kButtons) {
    if (!ok) break;
    const window::Colour k = layout.yellow_key ? window::kYellow : window::kOlive;
    const QColor key(k.r, k.g, k.b);
    const gui::ButtonFaces faces = gui::MainButtonFaces(layout.id);
    const QString base = QString::fromLatin1(layout.name) + "_";
    const std::pair<const char*, const QImage*> each[] = {{"up", &faces.up},
                                                          {"hot", &faces.hot},
                                                          {"disabled", &faces.disabled},
                                                          {"focused", &faces.focused},
                                                          {"down", &faces.down}};
    for (const auto& [face, image] : each) {
      if (image->isNull()) continue;  // the front end falls back to the up face
      ok = ok && Save(dir, base + face, gui::ApplyColourKey(*image, key), written);
    }
  }
  if (!ok) return 1;
  QFile rc(dir.absoluteFilePath("launcher_art.rc"));
  if (!rc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "launcher-art: cannot write launcher_art.rc\n");
    return 1;
  }
  for (const Written& w : written) {
    rc.write(QString("%1 RCDATA \"%2\"\n").arg(w.name.toUpper(), w.path).toUtf8());
  }
  std::printf("%s\n", dir.absolutePath().toStdString().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher-art: %s\n", e.what());
  }
  return 1;
}

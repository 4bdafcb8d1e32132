#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "window/layout.h"

namespace gui_win {

// A picture as straight (not premultiplied) BGRA pixels, rows top to bottom.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;

  bool Empty() const { return width == 0 || height == 0; }
  const uint8_t* At(int x, int y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
  uint8_t* At(int x, int y) { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A picture embedded in the program (an RCDATA resource holding a PNG, named like the file
// without ".png", e.g. "PlayBtn_up"); empty when the program has no such resource. A resource
// that is not a readable PNG raises.
Pixels LoadPicture(const char* name);

// `over` laid over `under` at (x, y), source-over with straight alpha (the result's alpha is
// the union of both).
void DrawOver(Pixels& under, const Pixels& over, int x, int y);

// A 32-bit top-down DIB section with its own memory DC.
class Dib {
 public:
  Dib(int width, int height);
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  uint32_t* Bits() const { return bits_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// The picture premultiplied, as UpdateLayeredWindow and AlphaBlend take it.
void CopyPremultiplied(const Pixels& picture, Dib& dib);

// What a colour-keyed window shows of `face` laid at (x, y) over the backdrop: the key colour
// where the face is fully transparent (the layered backdrop then shows through), elsewhere the
// face blended over the backdrop's colour, opaque.
void ComposeForColourKey(const Pixels& face, const Pixels& backdrop, int x, int y, Dib& out);

inline COLORREF Ref(window::Colour c) { return RGB(c.r, c.g, c.b); }

// An icon made from a picture with alpha (nullptr when the picture is empty).
HICON IconFromPicture(const Pixels& picture);

}  // namespace gui_win

/*
 * Loads embedded PNG pictures and prepares their pixels for GDI. LoadPicture yields straight-alpha
 * Pixels, and the other functions either blend those in place or write them into a Dib, whose
 * memory both GDI and the code here can reach. CopyPremultiplied serves real alpha blending, while
 * ComposeForColourKey resolves alpha in advance for windows that know only one transparent colour.
 */
#include "gui_win/pictures.h"

#include <stdexcept>
#include <string_view>

#include "update/png_reader.h"

namespace gui_win {

Pixels LoadPicture(const char* name) {
  Pixels out;
  HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (found == nullptr) return out;
  HGLOBAL loaded = LoadResource(nullptr, found);
  // The locked memory is part of the loaded module, so there is nothing to unlock or free.
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(nullptr, found);
  if (data == nullptr || size == 0) return out;
  update::Picture png =
      update::ReadPng(std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)));
  // Pixels::At steps four bytes per pixel, so any other layout would be read wrongly.
  if (png.layout != update::PixelLayout::kBgra8) {
    throw std::runtime_error(std::string("picture ") + name + " has no alpha channel");
  }
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.bgra = std::move(png.pixels);
  return out;
}

// Parts of `over` outside `under` are clipped, so x and y may be negative.
void DrawOver(Pixels& under, const Pixels& over, int x, int y) {
  for (int row = 0; row < over.height; ++row) {
    const int uy = y + row;
    if (uy < 0 || uy >= under.height) continue;
    for (int col = 0; col < over.width; ++col) {
      const int ux = x + col;
      if (ux < 0 || ux >= under.width) continue;
      const uint8_t* s = over.At(col, row);
      uint8_t* d = under.At(ux, uy);
      const int sa = s[3];
      if (sa == 0) continue;
      const int da = d[3];
      // out_a = sa + da (1 - sa); out_c = (sc sa + dc da (1 - sa)) / out_a
      const int oa = sa * 255 + da * (255 - sa);  // scaled by 255
      if (oa == 0) continue;
      for (int c = 0; c < 3; ++c) {
        d[c] = static_cast<uint8_t>((s[c] * sa * 255 + d[c] * da * (255 - sa)) / oa);
      }
      d[3] = static_cast<uint8_t>(oa / 255);
    }
  }
}

Dib::Dib(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // With the top row first and 32-bit pixels that need no row padding, pixel (x, y) is simply
  // Bits()[y * width + x].
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  dc_ = CreateCompatibleDC(screen);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (dc_ == nullptr || bitmap_ == nullptr) throw std::runtime_error("cannot make a bitmap");
  bits_ = static_cast<uint32_t*>(bits);
  old_ = SelectObject(dc_, bitmap_);
}

Dib::~Dib() {
  if (dc_ != nullptr) {
    // A bitmap cannot be deleted while selected, so the DC's first bitmap goes back before either
    // is released. The pixel memory goes with the bitmap.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

void CopyPremultiplied(const Pixels& picture, Dib& dib) {
  // GDI may still hold batched drawing for this bitmap; it must finish before the memory is
  // touched directly.
  GdiFlush();
  for (int y = 0; y < picture.height && y < dib.Height(); ++y) {
    for (int x = 0; x < picture.width && x < dib.Width(); ++x) {
      const uint8_t* p = picture.At(x, y);
      const uint32_t a = p[3];
      // Division rounds down, so no channel exceeds its alpha: 200 at alpha 128 becomes 100.
      const uint32_t b = p[0] * a / 255, g = p[1] * a / 255, r = p[2] * a / 255;
      dib.Bits()[static_cast<size_t>(y) * dib.Width() + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
}

void ComposeForColourKey(const Pixels& face, const Pixels& backdrop, int x, int y, Dib& out) {
  GdiFlush();
  const window::Colour k = window::kTransparentColour;
  // Laid out as a DIB pixel with a zero top byte, so it compares directly with the px built below.
  const uint32_t key = (uint32_t{k.r} << 16) | (uint32_t{k.g} << 8) | k.b;
  for (int row = 0; row < out.Height(); ++row) {
    for (int col = 0; col < out.Width(); ++col) {
      uint32_t& d = out.Bits()[static_cast<size_t>(row) * out.Width() + col];
      // Where the output is larger than the face, the rest is filled with the key colour too.
      if (col >= face.width || row >= face.height || face.At(col, row)[3] == 0) {
        d = key;
        continue;
      }
      const uint8_t* f = face.At(col, row);
      const int bx = x + col, by = y + row;
      // Beyond the backdrop's edge the face is blended over black.
      uint8_t under[3] = {0, 0, 0};
      if (bx >= 0 && by >= 0 && bx < backdrop.width && by < backdrop.height) {
        const uint8_t* b = backdrop.At(bx, by);
        // The backdrop as the desktop shows it over black.
        for (int c = 0; c < 3; ++c) under[c] = static_cast<uint8_t>(b[c] * b[3] / 255);
      }
      const int a = f[3];
      uint32_t px = 0;
      // Runs from red down to blue so that the shifts leave 0x00RRGGBB. A backdrop channel of 200
      // at alpha 128 counts as 100; a face channel of 250 at alpha 51 over it gives (12750 +
      // 20400) / 255 = 130.
      for (int c = 2; c >= 0; --c) {
        px = (px << 8) | static_cast<uint32_t>((f[c] * a + under[c] * (255 - a)) / 255);
      }
      // A blend that happens to hit the key colour would become a hole: nudge it.
      if (px == key) px ^= 1;
      d = px;
    }
  }
}

HICON IconFromPicture(const Pixels& picture) {
  if (picture.Empty()) return nullptr;
  Dib colour(picture.width, picture.height);
  CopyPremultiplied(picture, colour);
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.Bitmap();
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so the mask and the local Dib can go. The caller owns
  // the icon and frees it with DestroyIcon.
  DeleteObject(mask);
  return icon;
}

}  // namespace gui_win

/*
 * Copies a window's rectangle from the screen into a Screenshot, then measures it or saves it as a
 * bitmap file. Pixel coordinates and areas count from the window's top left corner, not the
 * screen's. At checks no bounds, so an area must lie inside the shot; its right and bottom edges
 * are exclusive.
 */
#include "e2e/screenshot_for_test.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace corvane_e2e {
namespace {

int Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// Lowest byte first, for up to four bytes. With three, a 0x00RRGGBB pixel comes out as blue,
// green, red, the order a 24-bit BMP needs.
void PutLittleEndian(std::ofstream* file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    file->put(static_cast<char>(value >> (8 * i)));
}

}  // namespace

// Uses the mean of the squares minus the square of the mean. Half black and half white gives 0.5 -
// 0.25 = 0.25, so a spread of 0.5; one flat colour gives about 0, and an empty area 0.
double Screenshot::Spread(const RECT& area) const {
  double sum = 0, sum_of_squares = 0;
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      uint32_t pixel = At(x, y);
      double grey =
          (Channel(pixel, 16) + Channel(pixel, 8) + Channel(pixel, 0)) /
          (3 * 255.0);
      sum += grey;
      sum_of_squares += grey * grey;
      ++count;
    }
  }
  if (count == 0) return 0;
  double mean = sum / count;
  // Rounding can push the difference just below zero, where sqrt would return NaN.
  return std::sqrt(std::max(0.0, sum_of_squares / count - mean * mean));
}

// A COLORREF has red in its lowest byte while a pixel has blue there, so the channels are compared
// one by one. The tolerance is inclusive.
int Screenshot::CountNear(const RECT& area, COLORREF colour,
                          int tolerance) const {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      uint32_t pixel = At(x, y);
      if (std::abs(Channel(pixel, 16) - GetRValue(colour)) <= tolerance &&
          std::abs(Channel(pixel, 8) - GetGValue(colour)) <= tolerance &&
          std::abs(Channel(pixel, 0) - GetBValue(colour)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

bool Screenshot::SaveBmp(const std::filesystem::path& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15, so 16 are written.
  uint32_t row = (3 * width + 3) / 4 * 4;
  uint32_t image = row * height;
  file.put('B');
  file.put('M');
  // The pixels start after 54 bytes: a 14-byte file header and a 40-byte info header.
  PutLittleEndian(&file, 54 + image, 4);
  PutLittleEndian(&file, 0, 4);
  PutLittleEndian(&file, 54, 4);
  PutLittleEndian(&file, 40, 4);
  PutLittleEndian(&file, width, 4);
  PutLittleEndian(&file, height, 4);  // Bottom-up rows.
  PutLittleEndian(&file, 1, 2);
  PutLittleEndian(&file, 24, 2);
  PutLittleEndian(&file, 0, 4);
  PutLittleEndian(&file, image, 4);
  PutLittleEndian(&file, 2835, 4);
  PutLittleEndian(&file, 2835, 4);
  PutLittleEndian(&file, 0, 4);
  PutLittleEndian(&file, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) PutLittleEndian(&file, At(x, y), 3);
    for (uint32_t pad = 3 * width; pad < row; ++pad) file.put(0);
  }
  return static_cast<bool>(file);
}

// If the rectangle cannot be read, `shot` is unchanged; if a later step fails, it has the new size
// and black pixels.
bool CaptureWindow(HWND window, Screenshot* shot, DWORD* error) {
  RECT outer;
  if (!::GetWindowRect(window, &outer)) {
    *error = ::GetLastError();
    return false;
  }
  shot->width = outer.right - outer.left;
  shot->height = outer.bottom - outer.top;
  shot->pixels.assign(static_cast<size_t>(shot->width) * shot->height, 0);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot->width;
  info.bmiHeader.biHeight = -shot->height;  // Top-down rows.
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap =
      ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    // The old object is kept to be selected back, because a bitmap still selected into a context
    // cannot be deleted.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ok = ::BitBlt(memory, 0, 0, shot->width, shot->height, screen, outer.left,
                  outer.top, SRCCOPY) != 0;
    ::GdiFlush();
    if (ok) {
      // Rows of 32-bit pixels have no padding, so one index serves both buffers.
      const uint32_t* source = static_cast<const uint32_t*>(bits);
      for (size_t i = 0; i < shot->pixels.size(); ++i) {
        // The fourth byte has no defined value and is cleared.
        shot->pixels[i] = source[i] & 0xFFFFFF;
      }
    }
    ::SelectObject(memory, old);
  }
  if (!ok) *error = ::GetLastError();
  if (bitmap) ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace corvane_e2e

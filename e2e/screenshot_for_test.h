#ifndef E2E_SCREENSHOT_FOR_TEST_H_
#define E2E_SCREENSHOT_FOR_TEST_H_

// Test helper: what the screen shows where a window is, read back from the
// display as a user would see it (other windows on top included).

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvane_e2e {

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom.

  uint32_t At(int x, int y) const { return pixels[y * width + x]; }
  // Standard deviation of the grey levels (0..1) inside `area`.
  double Spread(const RECT& area) const;
  // How many pixels inside `area` are within `tolerance` of `colour` in
  // each channel.
  int CountNear(const RECT& area, COLORREF colour, int tolerance) const;
  // Writes a 24-bit BMP file.
  bool SaveBmp(const std::filesystem::path& path) const;
};

// The screen's pixels inside the window's outer rectangle; false (error in
// `error`) when the screen could not be read.
bool CaptureWindow(HWND window, Screenshot* shot, DWORD* error);

}  // namespace corvane_e2e

#endif  // E2E_SCREENSHOT_FOR_TEST_H_

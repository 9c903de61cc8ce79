#ifndef STANDINS_APP_SUMMARY_VIEW_H_
#define STANDINS_APP_SUMMARY_VIEW_H_

// What the application stand-in paints into its view: a dark blue
// background, the name "corvane" under a dot like the one in the icon, and
// below it the summary lines (headings in the accent colour).

#include <windows.h>

#include <string>
#include <vector>

namespace corvane_app {

struct SummaryLine {
  std::wstring text;
  bool heading = false;
};

// Paints the whole client area of `window` through `dc`.
void PaintSummary(HWND window, HDC dc, const std::vector<SummaryLine>& lines);

}  // namespace corvane_app

#endif  // STANDINS_APP_SUMMARY_VIEW_H_

/*
 * Paints the whole client area with GDI: background, dot, centred title, then a column of text
 * lines whose vertical position advances line by line. All sizes derive from one unit, a 24th of
 * the shorter side, so the layout scales with the window. Brushes and fonts are created on each
 * call and deleted again before it returns.
 */
#include "standins/app/summary_view.h"

namespace corvane_app {
namespace {

constexpr COLORREF kBackground = RGB(0x1F, 0x4E, 0x79);
constexpr COLORREF kAccent = RGB(0xFF, 0xB3, 0x00);
constexpr COLORREF kText = RGB(0xF2, 0xF5, 0xF8);

HFONT MakeFont(int height, int weight, DWORD pitch_and_family,
               const wchar_t* face) {
  // A negative height asks GDI for the character height; a positive one would mean the cell
  // height, which includes internal leading.
  return ::CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, pitch_and_family, face);
}

}  // namespace

void PaintSummary(HWND window, HDC dc, const std::vector<SummaryLine>& lines) {
  RECT client;
  ::GetClientRect(window, &client);
  HBRUSH background = ::CreateSolidBrush(kBackground);
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);

  int width = client.right - client.left;
  int height = client.bottom - client.top;
  int unit = (width < height ? width : height) / 24;
  // Keeps text and dot from shrinking away when the shorter side is under 96 pixels.
  if (unit < 4) unit = 4;

  // The dot, then the name beside it, in the upper part of the view.
  HBRUSH accent = ::CreateSolidBrush(kAccent);
  // The earlier brush is kept so it can be selected back; a brush must not be deleted while the
  // context still holds it.
  HGDIOBJ old_brush = ::SelectObject(dc, accent);
  // Leaves the dot without an outline. Stock objects need no deletion.
  HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  int cx = width / 2;
  int top = 2 * unit;
  ::Ellipse(dc, cx - unit, top, cx + unit, top + 2 * unit);
  ::SelectObject(dc, old_pen);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(accent);

  ::SetBkMode(dc, TRANSPARENT);
  HFONT title_font =
      MakeFont(3 * unit, FW_BOLD, DEFAULT_PITCH | FF_SWISS, L"Arial");
  HFONT heading_font =
      MakeFont(unit, FW_BOLD, DEFAULT_PITCH | FF_SWISS, L"Arial");
  HFONT line_font = MakeFont(unit * 3 / 4 + 2, FW_NORMAL,
                             FIXED_PITCH | FF_MODERN, L"Courier New");
  // Only this first selection saves the earlier font; the loop just switches between fonts made
  // here.
  HGDIOBJ old_font = ::SelectObject(dc, title_font);
  ::SetTextColor(dc, kText);
  RECT title = {0, top + 2 * unit, width, top + 6 * unit};
  ::DrawTextW(dc, L"corvane", -1, &title,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  // The summary: a left-aligned block in the lower part.
  int left = 3 * unit;
  int y = top + 7 * unit;
  for (const SummaryLine& line : lines) {
    ::SelectObject(dc, line.heading ? heading_font : line_font);
    ::SetTextColor(dc, line.heading ? kAccent : kText);
    // With a unit of 25, a heading is 37 pixels high with a 12 pixel gap above it, and an ordinary
    // line is 31.
    int line_height = line.heading ? unit * 3 / 2 : unit + unit / 4;
    if (line.heading) y += unit / 2;
    RECT box = {left, y, width - left, y + line_height};
    ::DrawTextW(
        dc, line.text.c_str(), -1, &box,
        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    y += line_height;
  }
  ::SelectObject(dc, old_font);
  ::DeleteObject(title_font);
  ::DeleteObject(heading_font);
  ::DeleteObject(line_font);
}

}  // namespace corvane_app

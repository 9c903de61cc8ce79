// The reference programs of scripts/bench-startup, never part of the product:
// the least a Windows GUI program does to show a window. It registers a
// class, shows a window of corvane.exe's size and place (1280x720 logical
// pixels at 10,10), paints it once and closes it, then exits with 0.
//
// Given file names as arguments (relative to the working directory), it
// first loads each of them with LoadLibraryExW, in order, as corvane.exe's
// loader and engine load the bundle's images; it exits with 1 when one does
// not load. Without arguments it loads nothing, so both references are the
// same program. It writes the start-up trace of corvane.exe
// (firebase_app/support/startup_trace.h) at the same steps, so that the
// timelines of scripts/bench-startup --trace line up.
#include <windows.h>

#include <stdlib.h>

#include "firebase_app/support/startup_trace.h"

namespace {

bool g_painted = false;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      FillRect(dc, &paint.rcPaint,
               reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      EndPaint(window, &paint);
      firebase::TraceStartup("paint");
      if (!g_painted) {
        g_painted = true;
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
      return 0;
    }
    case WM_DESTROY:
      firebase::TraceStartup("destroy");
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// By full path, so that nothing is searched for; an image's own imports are
// looked up beside it first, as the engine loads data/app.so.
bool LoadImages(int count, wchar_t** names) {
  for (int i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH];
    DWORD length = GetFullPathNameW(names[i], MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    if (LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) ==
        nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  firebase::TraceStartup("main");
  // The C runtime has split the command line already.
  if (!LoadImages(__argc - 1, __wargv + 1)) return 1;
  firebase::TraceStartup("images");
  // As corvane.exe: per-monitor aware, so that the size is in pixels as
  // given at any dpi.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"CORVANE_BENCH_BARE_WINDOW";
  if (!RegisterClassW(&window_class)) return 1;
  double scale = GetDpiForSystem() / 96.0;
  HWND window = CreateWindowExW(
      0, window_class.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW,
      static_cast<int>(10 * scale), static_cast<int>(10 * scale),
      static_cast<int>(1280 * scale), static_cast<int>(720 * scale), nullptr,
      nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  firebase::TraceStartup("window");
  ShowWindow(window, SW_SHOWNORMAL);
  firebase::TraceStartup("show");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  firebase::TraceStartup("loop-end");
  return 0;
}

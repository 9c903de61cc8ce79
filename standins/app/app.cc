// The stand-in application that the stand-in engine runs from data/app.so.
//
// It paints its view: a dark blue background with the name "corvane" and a
// line of small print. Its arguments (the entrypoint arguments the host
// passed on) steer it:
//   --close-after-first-frame  close the window once the view has been
//                              painted while visible;
//   --first-frame-in-main      render the first frame while starting, before
//                              the host can have asked to hear about it.
// With the environment variable CORVANE_APP_REPORT set to 1 it writes, on
// standard output, the arguments it got and, after the first visible paint,
// the answers of the nine plugin channels (see Report below); a closing
// window then waits for those answers.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "standins/engine/app_api.h"

namespace {

constexpr char kCloseAfterFirstFrame[] = "--close-after-first-frame";
constexpr char kFirstFrameInMain[] = "--first-frame-in-main";
constexpr wchar_t kReportVariable[] = L"CORVANE_APP_REPORT";

// The channels on which the plugin libraries answer with their names.
constexpr const char* kPluginChannels[] = {
    "AudioplayersWindowsPlugin",
    "FlutterSecureStorageWindowsPlugin",
    "GeolocatorWindows",
    "PrintingPlugin",
    "ScreenRetrieverWindowsPluginCApi",
    "SharePlusWindowsPluginCApi",
    "UrlLauncherWindows",
    "WebviewWindowsPlugin",
    "WindowManagerPlugin",
};
constexpr int kPluginCount =
    static_cast<int>(sizeof(kPluginChannels) / sizeof(kPluginChannels[0]));

constexpr COLORREF kBackground = RGB(0x1F, 0x4E, 0x79);
constexpr COLORREF kAccent = RGB(0xFF, 0xB3, 0x00);
constexpr COLORREF kText = RGB(0xF2, 0xF5, 0xF8);

struct App {
  const CorvaneAppHostApi* api = nullptr;
  HWND view = nullptr;
  WNDPROC view_procedure = nullptr;
  bool close_after_first_frame = false;
  bool report = false;
  bool painted_visible = false;
  bool close_requested = false;
  int pending_pings = 0;
};

App* g_app = nullptr;

// One line on standard output, flushed at once: the reader may be waiting
// for it while the process runs on.
void Report(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Hex(const char* text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char* p = text; *p; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

void CloseIfDone() {
  if (!g_app->close_after_first_frame || !g_app->painted_visible ||
      g_app->pending_pings > 0 || g_app->close_requested) {
    return;
  }
  g_app->close_requested = true;
  g_app->api->close_window(g_app->api->host);
}

void OnPingAnswered(const uint8_t* data, size_t size, void* user_data) {
  const char* channel = static_cast<const char*>(user_data);
  Report(std::string("ping ") + channel + " " +
         std::string(reinterpret_cast<const char*>(data), size));
  --g_app->pending_pings;
  CloseIfDone();
}

void PingPlugins() {
  static const uint8_t kPing[] = {'p', 'i', 'n', 'g'};
  for (const char* channel : kPluginChannels) {
    ++g_app->pending_pings;
    if (!g_app->api->send_message(g_app->api->host, channel, kPing,
                                  sizeof(kPing), &OnPingAnswered,
                                  const_cast<char*>(channel))) {
      Report(std::string("ping ") + channel + " refused");
      --g_app->pending_pings;
    }
  }
}

void Paint(HWND window, HDC dc) {
  RECT client;
  ::GetClientRect(window, &client);
  HBRUSH background = ::CreateSolidBrush(kBackground);
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);

  int width = client.right - client.left;
  int height = client.bottom - client.top;
  int unit = (width < height ? width : height) / 12;
  if (unit < 4) unit = 4;

  // A dot like the one in the application icon.
  HBRUSH accent = ::CreateSolidBrush(kAccent);
  HGDIOBJ old_brush = ::SelectObject(dc, accent);
  HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  int cx = width / 2;
  int cy = height / 2 - unit;
  ::Ellipse(dc, cx - unit, cy - 4 * unit, cx + unit, cy - 2 * unit);
  ::SelectObject(dc, old_pen);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(accent);

  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kText);
  HFONT title_font =
      ::CreateFontW(-2 * unit, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
  HGDIOBJ old_font = ::SelectObject(dc, title_font);
  RECT title = {0, cy - unit, width, cy + 2 * unit};
  ::DrawTextW(dc, L"corvane", -1, &title,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  HFONT small_font =
      ::CreateFontW(-unit / 2 - 4, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
  ::SelectObject(dc, small_font);
  RECT note = {0, cy + 2 * unit, width, cy + 3 * unit};
  ::DrawTextW(dc, L"stand-in application running in the stand-in engine", -1,
              &note, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc, old_font);
  ::DeleteObject(title_font);
  ::DeleteObject(small_font);
}

void OnViewPainted(HWND window) {
  if (g_app->painted_visible ||
      !::IsWindowVisible(::GetAncestor(window, GA_ROOT))) {
    return;
  }
  g_app->painted_visible = true;
  if (g_app->report) {
    PingPlugins();
  }
  CloseIfDone();
}

// Subclass procedure of the engine's view window. The engine handles every
// message first; the application then paints over whatever the engine drew.
LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  WNDPROC original = g_app->view_procedure;
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(original));
    g_app->view = nullptr;
    return ::CallWindowProcW(original, window, message, wparam, lparam);
  }
  if (message == WM_ERASEBKGND) {
    return 1;
  }
  LRESULT result = ::CallWindowProcW(original, window, message, wparam, lparam);
  if (message == WM_PAINT) {
    HDC dc = ::GetDC(window);
    Paint(window, dc);
    ::ReleaseDC(window, dc);
    OnViewPainted(window);
  }
  return result;
}

}  // namespace

extern "C" {

CORVANE_APP_EXPORT int CorvaneAppMain(const CorvaneAppHostApi* api,
                                      const char* entrypoint, int argc,
                                      const char* const* argv) {
  g_app = new App();
  g_app->api = api;
  wchar_t report[4] = {};
  g_app->report = ::GetEnvironmentVariableW(kReportVariable, report, 4) == 1 &&
                  report[0] == L'1';
  bool first_frame_in_main = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], kCloseAfterFirstFrame) == 0) {
      g_app->close_after_first_frame = true;
    } else if (std::strcmp(argv[i], kFirstFrameInMain) == 0) {
      first_frame_in_main = true;
    }
  }
  if (g_app->report) {
    Report("entrypoint " + Hex(entrypoint ? entrypoint : ""));
    Report("argc " + std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
      Report("arg " + std::to_string(i) + " " + Hex(argv[i]));
    }
  }

  g_app->view = static_cast<HWND>(api->get_view_window(api->host));
  if (g_app->view) {
    g_app->view_procedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        g_app->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewProcedure)));
  }
  // Otherwise the engine schedules the first frame itself.
  if (first_frame_in_main) {
    api->render_frame_now(api->host);
  }
  return 0;
}

CORVANE_APP_EXPORT void CorvaneAppShutdown(void) {
  if (!g_app) return;
  // The view must not call into this library once it is unloaded.
  if (g_app->view && ::IsWindow(g_app->view)) {
    ::SetWindowLongPtrW(g_app->view, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(g_app->view_procedure));
  }
  delete g_app;
  g_app = nullptr;
}

}  // extern "C"

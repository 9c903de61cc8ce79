/*
 * Ties a Win32 window to a C++ object. Create passes `this` through CreateWindowExW,
 * StaticWindowProc stores it in the window's user data at WM_NCCREATE, and later messages go from
 * there to the virtual HandleMessage. WM_DESTROY and Destroy lead into each other, so a window
 * ends with a cleared handle whichever side starts. The live-object count, the window class and
 * the title-bar function are shared by the process without locks.
 */
#include "shell/win32_window.h"

#include <dwmapi.h>

#include "firebase_app/no_destructor.h"
#include "firebase_app/support/startup_trace.h"
#include "flutter/flutter_windows.h"
#include "shell/resources/resource.h"

namespace {

constexpr const wchar_t kWindowClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkModeAttribute = 20;

constexpr const wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Logical pixels are pixels at this dpi.
constexpr double kBaseDpi = 96.0;

// Number of live Win32Window objects; the window class goes when it is 0.
int32_t g_active_window_count = 0;

Win32Window::SetWindowAttributeFunction g_set_window_attribute =
    &::DwmSetWindowAttribute;

// Truncates toward zero instead of rounding: 10 at a factor of 1.25 is 12.5 and becomes 12.
int32_t Scale(int32_t value, double scale_factor) {
  return static_cast<int32_t>(value * scale_factor);
}

// Registers the process's one window class on demand and unregisters it.
// Created on first use and never freed.
class WindowClassRegistry {
 public:
  static WindowClassRegistry* GetInstance() {
    static firebase::NoDestructor<WindowClassRegistry> instance;
    return instance.get();
  }

  // Returns the class name, registering the class first if needed. A failed
  // registration is not retried here; CreateWindowExW then fails.
  const wchar_t* GetWindowClass(WNDPROC window_procedure) {
    if (!class_registered_) {
      WNDCLASSW window_class = {};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = window_procedure;
      window_class.cbClsExtra = 0;
      window_class.cbWndExtra = 0;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hIcon =
          ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = nullptr;
      window_class.lpszMenuName = nullptr;
      window_class.lpszClassName = kWindowClassName;
      ::RegisterClassW(&window_class);
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  void UnregisterWindowClass() {
    ::UnregisterClassW(kWindowClassName, nullptr);
    class_registered_ = false;
  }

 private:
  bool class_registered_ = false;
};

}  // namespace

Win32Window::Win32Window() { ++g_active_window_count; }

Win32Window::~Win32Window() {
  // The count drops first because Destroy unregisters the class only when it reads 0, so the last
  // object must no longer count itself. The derived part is gone by now, so Destroy reaches this
  // class's own empty OnDestroy.
  --g_active_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const LogicalPoint& origin,
                         const LogicalSize& size) {
  // Runs OnDestroy even on a first Create, when there is no window yet. The class stays
  // registered, since this object is itself counted.
  Destroy();

  const wchar_t* window_class =
      WindowClassRegistry::GetInstance()->GetWindowClass(StaticWindowProc);

  const POINT target_point = {static_cast<LONG>(origin.x),
                              static_cast<LONG>(origin.y)};
  HMONITOR monitor = ::MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
  UINT dpi = FlutterDesktopGetDpiForMonitor(monitor);
  // kBaseDpi is a double, so 120 dpi gives 1.25; an integer division would give 1.
  double scale_factor = dpi / kBaseDpi;

  HWND window = ::CreateWindowExW(
      0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW,
      Scale(origin.x, scale_factor), Scale(origin.y, scale_factor),
      Scale(size.width, scale_factor), Scale(size.height, scale_factor),
      nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window) {
    return false;
  }

  ApplySystemTheme(window);
  firebase::TraceStartup("window");
  return OnCreate();
}

bool Win32Window::Show() {
  firebase::TraceStartup("show");
  return ::ShowWindow(window_handle_, SW_SHOWNORMAL) != 0;
}

// static
LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message,
                                               WPARAM wparam,
                                               LPARAM lparam) noexcept {
  auto* that = reinterpret_cast<Win32Window*>(
      ::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    // Only the window's own creation carries our creation record; another
    // WM_NCCREATE, sent from outside, may point anywhere and goes no further
    // (the default procedure would read it too).
    if (that) return TRUE;
    auto* create_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
    that = create_struct
               ? static_cast<Win32Window*>(create_struct->lpCreateParams)
               : nullptr;
    if (that) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(that));
      EnableNonClientScaling(window);
      // Set here and not after CreateWindowExW returns, because messages sent during creation
      // already reach HandleMessage, which uses the handle.
      that->window_handle_ = window;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  if (that) {
    return that->HandleMessage(window, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first, so that Destroy runs OnDestroy but does not call DestroyWindow on a window
      // that is already going.
      window_handle_ = nullptr;
      Destroy();
      if (quit_on_close_) {
        ::PostQuitMessage(0);
      }
      return 0;

    case WM_SIZE: {
      RECT rect = ClientArea();
      if (child_content_ != nullptr) {
        ::MoveWindow(child_content_, rect.left, rect.top,
                     rect.right - rect.left, rect.bottom - rect.top, TRUE);
      }
      return 0;
    }

    // The default procedure would put the focus on the top-level window itself, so it is not
    // called here.
    case WM_ACTIVATE:
      if (child_content_ != nullptr) {
        ::SetFocus(child_content_);
      }
      return 0;

    case WM_DPICHANGED: {
      // The system's own message points at the suggested rectangle; one
      // from outside may point at nothing (posted ones are dropped by the
      // message loop, RunMessageLoop).
      auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The rectangle is already in pixels for the new dpi and is not scaled again. A changed size
      // makes SetWindowPos lead to WM_SIZE, which resizes the content.
      if (suggested == nullptr) return 0;
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left,
                     suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
  }
  return ::DefWindowProcW(window_handle_, message, wparam, lparam);
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

void Win32Window::Destroy() {
  // With a window open this runs twice, here and from the WM_DESTROY that DestroyWindow sends
  // below, so an override has to tolerate repeated calls.
  OnDestroy();
  if (window_handle_) {
    ::DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  // Only the destructor gets here with 0, since a live object counts itself. If its window was
  // still open the branch runs twice: inside WM_DESTROY, and again after DestroyWindow has
  // returned and the window no longer holds the class.
  if (g_active_window_count == 0) {
    WindowClassRegistry::GetInstance()->UnregisterWindowClass();
  }
}

void Win32Window::AttachContent(HWND content) {
  // Needs an existing window: given a null parent, SetParent makes the desktop the parent.
  child_content_ = content;
  ::SetParent(content, window_handle_);
  RECT frame = ClientArea();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top, TRUE);
  ::SetFocus(child_content_);
}

void Win32Window::SetQuitWhenClosed(bool quit_when_closed) {
  quit_on_close_ = quit_when_closed;
}

RECT Win32Window::ClientArea() {
  RECT frame = {};
  ::GetClientRect(window_handle_, &frame);
  return frame;
}

// static
Win32Window::SetWindowAttributeFunction
Win32Window::SetWindowAttributeFunctionForTesting(
    SetWindowAttributeFunction function) {
  SetWindowAttributeFunction previous = g_set_window_attribute;
  g_set_window_attribute = function;
  return previous;
}

// static
void Win32Window::ApplySystemTheme(HWND window) {
  DWORD light_mode = 0;
  DWORD light_mode_size = sizeof(light_mode);
  // RRF_RT_REG_DWORD makes a value of another type fail, so a string "0" counts as unreadable,
  // just like a missing value.
  LSTATUS result =
      ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue,
                     RRF_RT_REG_DWORD, nullptr, &light_mode, &light_mode_size);
  if (result != ERROR_SUCCESS) {
    return;
  }
  // The setting says light and the attribute says dark, so the sense is inverted: 0 gives TRUE,
  // while 1, 2 or any other number gives FALSE.
  BOOL enable_dark_mode = light_mode == 0;
  g_set_window_attribute(window, kUseImmersiveDarkModeAttribute,
                         &enable_dark_mode, sizeof(enable_dark_mode));
}

// static
void Win32Window::EnableNonClientScaling(HWND window) {
  // Looked up at run time because a direct import would keep the program from starting on a system
  // whose user32 lacks the function.
  HMODULE user32 = ::LoadLibraryA("User32.dll");
  if (!user32) {
    return;
  }
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  // Through void*: FARPROC has no parameters, so a direct cast warns.
  auto enable_non_client_dpi_scaling =
      reinterpret_cast<EnableNonClientDpiScalingFunction>(
          reinterpret_cast<void*>(
              ::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable_non_client_dpi_scaling) {
    enable_non_client_dpi_scaling(window);
  }
  ::FreeLibrary(user32);
}

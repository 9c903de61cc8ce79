#ifndef SHELL_WIN32_WINDOW_H_
#define SHELL_WIN32_WINDOW_H_

#include <windows.h>

#include <cstdint>
#include <string>

// A per-monitor DPI-aware top-level window whose position and size are given
// in logical pixels (96 dpi). It keeps its title bar in step with the user's
// light or dark app theme and one child content window filling its client
// area. Subclasses plug in through HandleMessage, OnCreate and OnDestroy.
//
// All windows of the process share one window class, registered by the first
// Create and unregistered once no Win32Window object is alive. Main thread
// only. The object must outlive its window or destroy it first (the
// destructor does).
class Win32Window {
 public:
  struct LogicalPoint {
    LogicalPoint(int32_t x, int32_t y) : x(x), y(y) {}
    int32_t x;
    int32_t y;
  };

  struct LogicalSize {
    LogicalSize(int32_t width, int32_t height) : width(width), height(height) {}
    int32_t width;
    int32_t height;
  };

  // Signature of DwmSetWindowAttribute.
  using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND window,
                                                      DWORD attribute,
                                                      LPCVOID value,
                                                      DWORD size);

  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window, hidden, with `title` at `origin` with the outer size
  // `size`, both scaled from logical pixels by the dpi of the monitor nearest
  // to the unscaled origin. Replaces a window created earlier. Returns true
  // when the window exists and OnCreate succeeded; on an OnCreate failure the
  // window stays until Destroy or the destructor.
  bool Create(const std::wstring& title, const LogicalPoint& origin,
              const LogicalSize& size);

  // Shows the window in its normal state. Returns true when ShowWindow
  // returned non-zero.
  bool Show();

  // Runs OnDestroy, destroys the window if there is one, and unregisters the
  // window class when no Win32Window object is alive.
  void Destroy();

  // Makes `content` the child window that fills the client area and has the
  // keyboard focus.
  void AttachContent(HWND content);

  // When set, destroying the window posts the quit message (exit code 0).
  void SetQuitWhenClosed(bool quit_when_closed);

  // The client rectangle of the window, in physical pixels.
  RECT ClientArea();

  // The top-level window, or null when there is none.
  HWND GetHandle() const { return window_handle_; }

  // Replaces the function through which the dark title-bar attribute is set
  // (DwmSetWindowAttribute), so a test can see calls that the system does not
  // show. Returns the function used before. Main thread only.
  static SetWindowAttributeFunction SetWindowAttributeFunctionForTesting(
      SetWindowAttributeFunction function);

 protected:
  // Handles a message of the window. Handled messages return 0; all others
  // go to the default window procedure.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam) noexcept;

  // Called by Create once the window exists; false makes Create fail.
  virtual bool OnCreate();

  // Called by Destroy before the window is destroyed.
  virtual void OnDestroy();

 private:
  // The window procedure of the class: routes messages to the object stored
  // in the window's user data during WM_NCCREATE.
  static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message,
                                           WPARAM wparam,
                                           LPARAM lparam) noexcept;

  // Sets the dark title-bar attribute from the user's app theme; leaves it
  // untouched when the setting cannot be read.
  static void ApplySystemTheme(HWND window);

  // Lets the system scale the non-client area with the dpi, where the system
  // offers that.
  static void EnableNonClientScaling(HWND window);

  bool quit_on_close_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

#endif  // SHELL_WIN32_WINDOW_H_

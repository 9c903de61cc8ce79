// Test infrastructure for Wine runs, never part of the product: a GUI process
// that does nothing until it is killed. Wine starts its desktop process
// (explorer.exe) with the first GUI process and ends it with the last one;
// the desktop inherits that process's standard streams. Keeping this idle
// process alive, started with detached streams, keeps the desktop alive, so
// no test's output pipes are ever held by it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HWND window = CreateWindowExW(0, L"STATIC", L"wine_idle", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, nullptr, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  if (window) DestroyWindow(window);
  return 0;
}

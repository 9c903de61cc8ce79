// Test infrastructure for Wine runs, never part of the product: a GUI process
// that does nothing until it is killed. Wine starts its desktop process
// (explorer.exe) with the first GUI process and ends it with the last one;
// the desktop inherits that process's standard streams. Keeping this idle
// process alive, started with detached streams, keeps the desktop alive, so
// no test's output pipes are ever held by it.
//
//   wine_idle.exe [ready-file]
//
// Creates |ready-file| once the desktop is up, so that the script starting
// it can wait for that before it starts anything whose streams matter: a
// test started earlier may become the desktop's parent and its runner then
// waits for the desktop to close the test's pipes.
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HWND window = CreateWindowExW(0, L"STATIC", L"wine_idle", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Returns once the desktop process has made the desktop window.
  GetDesktopWindow();
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments && count > 1) {
    HANDLE ready = CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(ready);
  }
  LocalFree(arguments);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  if (window) DestroyWindow(window);
  return 0;
}

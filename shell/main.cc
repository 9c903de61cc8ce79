// Process entry of corvane.exe: prepares the process, creates the application
// window and runs the message loop until the window is closed.
#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "firebase_app/support/startup_trace.h"
#include "flutter/engine_project.h"
#include "shell/command_line.h"
#include "shell/crash_handler.h"
#include "shell/debug_console.h"
#include "shell/flutter_window.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous_instance,
                      wchar_t* command_line, int show_command) {
  InstallCrashHandler();
  firebase::TraceStartup("main");
  // A program started from a console writes to it; one started under a
  // debugger without a console gets a new one.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
    OpenDebugConsole();
  }
  firebase::TraceStartup("console");

  // The engine and plugins may use COM on this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  firebase::TraceStartup("com");

  flutter::EngineProject project(L"data");
  std::vector<std::string> command_line_arguments =
      CollectCommandLineArguments();
  project.SetEntrypointArguments(std::move(command_line_arguments));

  // Shown by the first frame, not with `show_command`.
  FlutterWindow window(project);
  Win32Window::LogicalPoint origin(10, 10);
  Win32Window::LogicalSize size(1280, 720);
  if (!window.Create(L"corvane", origin, size)) {
    return EXIT_FAILURE;
  }
  window.SetQuitWhenClosed(true);
  firebase::TraceStartup("loop");

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  firebase::TraceStartup("loop-end");
  ::CoUninitialize();
  return EXIT_SUCCESS;
}

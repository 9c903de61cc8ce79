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
#include "shell/com_trace.h"
#include "shell/command_line.h"
#include "shell/crash_handler.h"
#include "shell/debug_console.h"
#include "shell/flutter_window.h"
#include "shell/launch.h"
#include "shell/launch_host.h"
#include "shell/launch_settings.h"
#include "shell/message_loop.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous_instance,
                      wchar_t* command_line, int show_command) {
  InstallCrashHandler();
  // DLLs loaded by bare name (by the engine, a plugin) come from the
  // program's folder, System32 and folders added on purpose only: never from
  // the current folder, which the user may start the program from, or PATH.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  firebase::TraceStartup("main");
  // A program started from a console writes to it; one started under a
  // debugger without a console gets a new one.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
    OpenDebugConsole();
  }
  firebase::TraceStartup("console");

  // One copy per user session and install folder: a later start hands its
  // arguments to the running copy and ends here, before any window.
  LaunchStart launch = StartLaunch(ReadLaunchSettings());
  if (launch.end) return launch.exit_code;
  LaunchHost launch_host(launch.arguments, launch.first_copy
                                               ? &launch.first_copy->key()
                                               : nullptr);
  firebase::TraceStartup("launch");

  // The engine and plugins may use COM on this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TraceComEndOfThisThread();
  firebase::TraceStartup("com");

  flutter::EngineProject project(L"data");
  project.SetEntrypointArguments(launch.arguments);

  // Shown by the first frame, not with `show_command`.
  FlutterWindow window(project, &launch_host);
  Win32Window::LogicalPoint origin(10, 10);
  Win32Window::LogicalSize size(1280, 720);
  if (!window.Create(L"corvane", origin, size)) {
    return EXIT_FAILURE;
  }
  window.SetQuitWhenClosed(true);
  if (launch.first_copy) launch.first_copy->Publish(window.GetHandle());
  firebase::TraceStartup("loop");

  RunMessageLoop();
  firebase::TraceStartup("loop-end");
  // A start from now on becomes the first copy itself.
  launch.first_copy.reset();

  // The loop also ends on a quit from elsewhere (a plugin's PostQuitMessage,
  // another process's WM_QUIT) while the window is open: the window and all
  // it owns then go as on a close, and COM only after them.
  window.Destroy();
  firebase::TraceStartup("window-destroyed");
  // Only here, on a normal end: a crash never installs.
  window.InstallUpdateOnClose();
  ::CoUninitialize();
  return EXIT_SUCCESS;
}

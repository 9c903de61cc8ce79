#ifndef SHELL_FLUTTER_WINDOW_H_
#define SHELL_FLUTTER_WINDOW_H_

#include <windows.h>

#include <memory>

#include "flutter/engine_project.h"
#include "flutter/flutter_view_controller.h"
#include "shell/launch_host.h"
#include "shell/crash_report_service.h"
#include "shell/win32_window.h"
#include "updates/updater.h"

// The application window: a Win32Window whose client area is the engine's
// view. Creating it starts the engine and registers the application's
// plugins; it stays hidden until the engine has rendered its first frame.
// Every message is offered to the engine first. Destroying the window shuts
// the engine down before the window goes. With a LaunchHost, the window
// serves the launch API to the application and takes hand-overs
// (WM_COPYDATA) from later starts.
class FlutterWindow : public Win32Window {
 public:
  // Keeps its own copy of `project`; the engine reads its paths and
  // arguments from that copy. `launch_host` (not owned, may be null) must
  // outlive the window.
  explicit FlutterWindow(const flutter::EngineProject& project,
                         LaunchHost* launch_host = nullptr);
  ~FlutterWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) noexcept override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  flutter::EngineProject project_;
  LaunchHost* launch_host_;
  std::unique_ptr<flutter::FlutterViewController> view_controller_;
  // Serves the update host API; checks once a day after the first frame.
  std::unique_ptr<corvane_update::Updater> updater_;
  // Serves the crash report host API; outlives the engine's channels.
  CrashReportService crash_reports_;
};

#endif  // SHELL_FLUTTER_WINDOW_H_

#include "shell/flutter_window.h"

#include <optional>
#include <utility>

#include "firebase_app/support/startup_trace.h"
#include "shell/plugin_registrant.h"

FlutterWindow::FlutterWindow(const flutter::EngineProject& project,
                             LaunchHost* launch_host)
    : project_(project), launch_host_(launch_host) {}

FlutterWindow::~FlutterWindow() {
  // As in OnDestroy: the window may still be open and hear of the view's
  // destruction, which must not be offered to the controller that is going.
  if (launch_host_) launch_host_->Detach();
  std::unique_ptr<flutter::FlutterViewController> controller =
      std::move(view_controller_);
  controller.reset();
}

bool FlutterWindow::OnCreate() {
  if (!Win32Window::OnCreate()) {
    return false;
  }

  RECT frame = ClientArea();
  // The controller is created at the client size, in physical pixels. A
  // controller held before goes only once the new one is in place.
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  firebase::TraceStartup("view-controller");
  // The engine refused the controller; it has already said so.
  if (!view_controller_->GetEngine() || !view_controller_->GetView()) {
    return false;
  }
  RegisterAppPlugins(view_controller_->GetEngine());
  CrashReportHostApi::InstallHandlers(
      view_controller_->GetEngine()->GetMessenger(), &crash_reports_);
  firebase::TraceStartup("plugins");
  if (launch_host_)
    launch_host_->Attach(view_controller_->GetEngine()->GetMessenger());
  updater_ = corvane_update::Updater::ForProgram(GetHandle());
  corvane_update::UpdateHostApi::InstallHandlers(
      view_controller_->GetEngine()->GetMessenger(), updater_.get());
  firebase::TraceStartup("updater");
  AttachContent(view_controller_->GetView()->GetWindowHandle());
  firebase::TraceStartup("content-attached");

  view_controller_->GetEngine()->SetNextFrameCallback([this]() {
    Show();
    // After the first frame: the check never delays it.
    if (updater_) updater_->StartBackgroundCheck();
  });
  // An engine may finish the first frame before the callback above was set;
  // a forced redraw makes sure another frame follows, which then shows the
  // window.
  view_controller_->ForceRedraw();
  firebase::TraceStartup("on-create-end");
  return true;
}

void FlutterWindow::OnDestroy() {
  if (launch_host_) launch_host_->Detach();
  if (view_controller_) {
    // The slot is empty before the controller goes: messages that arrive
    // while the engine shuts down must not be offered to it.
    std::unique_ptr<flutter::FlutterViewController> controller =
        std::move(view_controller_);
    if (controller->GetEngine()) {
      corvane_update::UpdateHostApi::InstallHandlers(
          controller->GetEngine()->GetMessenger(), nullptr);
    }
    controller.reset();
    firebase::TraceStartup("engine-destroyed");
  }
  updater_.reset();
  Win32Window::OnDestroy();
}

LRESULT FlutterWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
  // The engine sees every message first; what it consumes goes no further,
  // except WM_DESTROY: the window's own end (engine shut down, quit posted)
  // must run whatever the engine answers.
  if (view_controller_) {
    std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(
        window, message, wparam, lparam);
    if (result && message != WM_DESTROY) {
      return *result;
    }
  }

  if (message == WM_COPYDATA && launch_host_) {
    return launch_host_->OnCopyData(
        window, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  }

  if (message == WM_FONTCHANGE && view_controller_) {
    view_controller_->GetEngine()->ReloadSystemFonts();
  }

  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

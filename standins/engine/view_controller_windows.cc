// The view controller: takes an engine over, gives it a real child window as
// its view, renders frames into it and answers the window-related calls.
#include <windows.h>

#include <shellscalingapi.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "firebase_app/support/startup_trace.h"
#include "flutter/flutter_windows.h"
#include "standins/engine/engine.h"
#include "standins/engine/test_settings.h"
#include "standins/engine/windows_util.h"

namespace engine_standin {
namespace {

constexpr wchar_t kViewClass[] = L"CORVANE_ENGINE_VIEW";
constexpr wchar_t kHolderClass[] = L"CORVANE_ENGINE_VIEW_HOLDER";

// The first call registers both classes and later calls do nothing, so their arguments are
// ignored. The procedures are passed in because they are private to View, which is defined further
// down.
void RegisterClassesOnce(WNDPROC view_proc, WNDPROC holder_proc) {
  static const bool registered = [view_proc, holder_proc] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpfnWndProc = view_proc;
    window_class.lpszClassName = kViewClass;
    bool ok = RegisterClassExW(&window_class) != 0;
    window_class.lpfnWndProc = holder_proc;
    window_class.lpszClassName = kHolderClass;
    // The second class is registered even if the first failed, since ok is tested last. A failure
    // shows up later, when CreateWindowExW cannot find the class.
    return RegisterClassExW(&window_class) != 0 && ok;
  }();
  (void)registered;
}

// The engine's view: a child window, created inside a hidden holder window
// until the host moves it into its own window.
class View : public EngineView {
 public:
  static std::unique_ptr<View> Create(Engine* engine, int width, int height) {
    RegisterClassesOnce(&View::ViewProc, &View::HolderProc);
    std::unique_ptr<View> view(new View(engine));
    // The holder lacks WS_VISIBLE, so the view stays off the screen despite its own WS_VISIBLE
    // until it gets a visible parent.
    view->holder_ =
        CreateWindowExW(0, kHolderClass, L"", WS_POPUP, 0, 0, width, height,
                        nullptr, nullptr, ThisModule(), nullptr);
    if (view->holder_ == nullptr) return nullptr;
    // The View pointer travels as the creation parameter, and ViewProc stores it at WM_NCCREATE.
    // If creation fails, the unique_ptr's destructor removes the holder.
    view->window_ = CreateWindowExW(
        0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
        width, height, view->holder_, nullptr, ThisModule(), view.get());
    if (view->window_ == nullptr) return nullptr;
    return view;
  }

  ~View() override {
    if (window_) {
      // Detaches the object first, so messages sent during DestroyWindow go to the default
      // procedure and not to a half-destroyed View.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    // Destroyed separately because the view may have been moved to another parent by now, and then
    // neither window takes the other with it.
    if (holder_) DestroyWindow(holder_);
  }

  static View* FromHandle(FlutterDesktopViewRef handle) {
    return reinterpret_cast<View*>(handle);
  }
  // Virtual, so a caller holding an EngineView still gets the address of the View, which is what
  // FromHandle casts back to.
  FlutterDesktopViewRef handle() override {
    return reinterpret_cast<FlutterDesktopViewRef>(this);
  }
  void* native_window() override { return window_; }
  HWND window() const { return window_; }

  // Requests made before the posted task runs are merged: three calls in a row give one frame.
  void ScheduleFrame() override {
    if (frame_scheduled_) return;
    frame_scheduled_ = true;
    if (!engine_->tasks()->Post([this] {
          // Cleared before rendering, so a request made while the frame is handled can post
          // another task.
          frame_scheduled_ = false;
          RenderFrameNow();
        })) {
      // No task will come to clear the flag if posting failed, and leaving it set would block
      // later requests.
      frame_scheduled_ = false;
    }
  }

  void RenderFrameNow() override {
    if (window_ == nullptr) return;
    HDC dc = GetDC(window_);
    if (dc) {
      Paint(dc);
      ReleaseDC(window_, dc);
    }
    // Marks the area as drawn, so an earlier InvalidateRect does not bring a WM_PAINT that counts
    // as one more frame.
    ValidateRect(window_, nullptr);
    engine_->OnFrameRendered();
  }

  void CloseTopLevelWindow() override {
    if (window_ == nullptr) return;
    HWND root = GetAncestor(window_, GA_ROOT);
    if (root != nullptr && root != holder_) {
      // Posted, not sent, so the caller returns before the host handles the close. While the view
      // still sits in its holder, the root is the holder and nothing is posted.
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
  }

  void Redraw() {
    if (window_ == nullptr) return;
    InvalidateRect(window_, nullptr, FALSE);
    if (Settings().redraw_at_once) {
      RenderFrameNow();
    } else {
      ScheduleFrame();
    }
  }

 private:
  explicit View(Engine* engine) : engine_(engine) {}

  // Draws only; counting the frame is left to the callers, RenderFrameNow and the WM_PAINT case.
  void Paint(HDC dc) {
    RECT client;
    GetClientRect(window_, &client);
    // A colour that changes with every frame, so a repaint is visible.
    int shade = 0x40 + (engine_->frame_count() * 16) % 0x80;
    // Green is 64 at frame count 0, 80 at 1 and 176 at 7, then 64 again at 8, so the eight shades
    // repeat.
    HBRUSH brush = CreateSolidBrush(RGB(0x20, shade, 0xa0));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }

  static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null for messages that arrive before WM_NCCREATE and after the destructor's reset; those get
    // default handling.
    auto* self =
        reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      switch (message) {
        case WM_PAINT: {
          PAINTSTRUCT paint;
          // BeginPaint also validates the area. Without it Windows would keep sending WM_PAINT.
          HDC dc = BeginPaint(window, &paint);
          self->Paint(dc);
          EndPaint(window, &paint);
          self->engine_->OnFrameRendered();
          return 0;
        }
        case WM_ERASEBKGND:
          // Claims the background as erased, since Paint fills the whole client area and a
          // separate erase could flicker.
          return 1;
        case WM_NCDESTROY:
          // Destroyed with the host's window: nothing left to draw into.
          self->window_ = nullptr;
          break;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  static LRESULT CALLBACK HolderProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    // Closing the holder would take the view with it.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // Not owned; FlutterDesktopViewControllerDestroy deletes the engine after the view.
  Engine* engine_;
  HWND holder_ = nullptr;
  HWND window_ = nullptr;
  bool frame_scheduled_ = false;
};

// What a controller handle points to. The view is owned through its unique_ptr, while the engine
// is a plain pointer that FlutterDesktopViewControllerDestroy deletes by hand.
struct ViewController {
  static ViewController* FromHandle(FlutterDesktopViewControllerRef handle) {
    return reinterpret_cast<ViewController*>(handle);
  }
  FlutterDesktopViewControllerRef handle() {
    return reinterpret_cast<FlutterDesktopViewControllerRef>(this);
  }

  Engine* engine = nullptr;
  std::unique_ptr<View> view;
};

}  // namespace
}  // namespace engine_standin

using engine_standin::Engine;
using engine_standin::Settings;
using engine_standin::View;
using engine_standin::ViewController;

// Takes the engine over on success. Each null return comes before AttachView, so after a failure
// the engine is not attached and still belongs to the caller.
FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(
    int width, int height, FlutterDesktopEngineRef engine_ref) {
  Engine* engine = Engine::FromHandle(engine_ref);
  if (engine == nullptr) {
    std::cerr << "flutter_windows: no engine given to the view controller."
              << std::endl;
    return nullptr;
  }
  if (engine->taken_over()) {
    std::cerr << "flutter_windows: the engine already has a view controller."
              << std::endl;
    return nullptr;
  }
  // The exchange uses the refusal up. A call with a null or already taken engine returns earlier
  // and leaves it pending.
  if (Settings().refuse_next_view_controller.exchange(false)) return nullptr;
  std::unique_ptr<View> view =
      View::Create(engine, std::max(width, 0), std::max(height, 0));
  firebase::TraceStartup("engine-view");
  if (!view) {
    std::cerr << "flutter_windows: the view window could not be created "
                 "(error "
              << GetLastError() << ")." << std::endl;
    return nullptr;
  }
  auto* controller = new ViewController;
  controller->engine = engine;
  controller->view = std::move(view);
  // Attached before Run, so the application finds the view in place when it starts.
  engine->AttachView(controller->view.get());
  engine->Run();
  if (Settings().render_first_frame_early) controller->view->RenderFrameNow();
  // The application may have rendered during Run, or the setting above may have forced a frame. A
  // first frame is scheduled only if neither happened.
  if (engine->frame_count() == 0) controller->view->ScheduleFrame();
  return controller->handle();
}

void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller_ref) {
  ViewController* controller = ViewController::FromHandle(controller_ref);
  if (controller == nullptr) return;
  // Registrars and their plugins go while the view still exists.
  controller->engine->Shutdown();
  // The view goes before the engine because it keeps a plain pointer to it and uses it while
  // painting.
  controller->view.reset();
  delete controller->engine;
  delete controller;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return nullptr;
  return ViewController::FromHandle(controller)->view->handle();
}

void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  ViewController::FromHandle(controller)->view->Redraw();
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND window, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (controller == nullptr) return false;
  // Counted before the settings are looked at, so messages that are not consumed count too.
  ViewController::FromHandle(controller)->engine->CountTopLevelMessage(message);
  engine_standin::TestSettings& settings = Settings();
  if (!settings.consume_top_level_message ||
      settings.consumed_message != message) {
    return false;
  }
  // Written only for a consumed message; otherwise the caller's value stays as it was.
  if (result) *result = static_cast<LRESULT>(settings.consumed_result.load());
  return true;
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  // Also null once the window has been destroyed, since WM_NCDESTROY clears it.
  return view ? View::FromHandle(view)->window() : nullptr;
}

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  unsigned int dpi_override = Settings().dpi_override;
  // A nonzero override applies to every monitor, and the system is not asked.
  if (dpi_override != 0) return dpi_override;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
    return 96;
  }
  return dpi_x;
}

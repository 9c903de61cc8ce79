/*
 * Runs a task queue's work on the Windows message loop of the thread that created the binding. The
 * binding gives the queue a wake function that posts kRunTasks to a message-only window; when the
 * loop dispatches that message, WindowProc finds the binding through the window's user data and
 * runs the queue.
 */
#include <windows.h>

#include "standins/engine/main_loop.h"
#include "standins/engine/windows_util.h"

namespace engine_standin {
namespace {

constexpr wchar_t kWindowClass[] = L"CORVANE_ENGINE_LOOP";
constexpr UINT kRunTasks = WM_APP + 1;

class WindowLoopBinding : public LoopBinding {
 public:
  explicit WindowLoopBinding(std::shared_ptr<TaskQueue> queue)
      : queue_(std::move(queue)) {
    RegisterClassOnce();
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, ThisModule(), nullptr);
    // Set before the wake function is installed, so a kRunTasks message finds its binding. The
    // wake function holds the window handle by value, and PostMessageW may be called from any
    // thread.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    HWND window = window_;
    queue_->SetWake([window] { PostMessageW(window, kRunTasks, 0, 0); });
  }

  // Cuts the wake first, then clears the user data so that WindowProc ignores a message that still
  // arrives. DestroyWindow works only on the thread that created the window.
  ~WindowLoopBinding() override {
    queue_->SetWake(nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }

 private:
  static void RegisterClassOnce() {
    // The static makes registration run once per process; registering the same class name again
    // would fail.
    static const bool registered = [] {
      WNDCLASSEXW window_class = {};
      window_class.cbSize = sizeof(window_class);
      window_class.lpfnWndProc = &WindowLoopBinding::WindowProc;
      window_class.hInstance = ThisModule();
      window_class.lpszClassName = kWindowClass;
      return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    if (message == kRunTasks) {
      auto* self = reinterpret_cast<WindowLoopBinding*>(
          GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self) {
        // A task may end the engine and with it this binding.
        std::shared_ptr<TaskQueue> queue = self->queue_;
        queue->RunPending();
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::shared_ptr<TaskQueue> queue_;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<LoopBinding> BindToThreadLoop(
    const std::shared_ptr<TaskQueue>& queue) {
  return std::make_unique<WindowLoopBinding>(queue);
}

void PumpThreadLoopForTest() {
  MSG message;
  // The bound ends the pump even if tasks keep posting new ones.
  for (int i = 0; i < 100000; ++i) {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    if (message.message == WM_QUIT) {
      // Leave the quit request for the caller's own loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace engine_standin

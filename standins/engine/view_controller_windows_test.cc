/*
 * Tests the view controller with real windows and a test application running in the engine. Start
 * builds the engine, gives it to a controller and fetches the messenger and view window. The tests
 * then play the host: they send commands through AppCommand and run posted work with
 * CorvaneTestRunPendingTasks. Test settings are process-wide, so a test that changes one resets it
 * or lets it be used up.
 */
#include <windows.h>

#include <shellscalingapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/encodable_value.h"
#include "flutter/flutter_windows.h"
#include "standins/engine/test_app/test_app_client.h"
#include "standins/engine/test_bundle_windows.h"
#include "standins/engine/test_control.h"

namespace {

using corvane_test::AppCommand;
using corvane_test::TestBundle;
using flutter::EncodableValue;

// A value of another type gives a marker text instead of an exception, so the comparison fails
// with a readable message.
std::string Text(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string("<not a string>");
}

// Anything but a true bool counts as false, including an answer of the wrong type.
bool Flag(const EncodableValue& value) {
  const bool* flag = std::get_if<bool>(&value);
  return flag && *flag;
}

// An engine running the test application from a fresh bundle.
class ViewControllerTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time from sharing a bundle folder.
  ViewControllerTest()
      : bundle_(L"view_controller_" + std::to_wstring(GetCurrentProcessId())) {}

  void TearDown() override {
    if (controller_) FlutterDesktopViewControllerDestroy(controller_);
    if (engine_) FlutterDesktopEngineDestroy(engine_);
  }

  FlutterDesktopEngineRef CreateEngine(std::vector<const char*> arguments) {
    // The properties hold bare pointers into these strings, so the strings must live until
    // FlutterDesktopEngineCreate returns.
    const std::wstring assets = bundle_.directory() + L"\\flutter_assets";
    const std::wstring icu = bundle_.directory() + L"\\icudtl.dat";
    const std::wstring aot = bundle_.directory() + L"\\app.so";
    FlutterDesktopEngineProperties properties = {};
    properties.assets_path = assets.c_str();
    properties.icu_data_path = icu.c_str();
    properties.aot_library_path = aot.c_str();
    properties.entrypoint_name = "main";
    properties.entrypoint_argc = static_cast<int32_t>(arguments.size());
    // An empty list is passed as a null pointer with a count of 0.
    properties.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
    engine_ = FlutterDesktopEngineCreate(&properties);
    return engine_;
  }

  // The controller takes the engine over: only the controller ends it now.
  void Start(int width, int height, std::vector<const char*> arguments = {}) {
    ASSERT_TRUE(bundle_.ok());
    ASSERT_NE(CreateEngine(arguments), nullptr);
    controller_ = FlutterDesktopViewControllerCreate(width, height, engine_);
    ASSERT_NE(controller_, nullptr);
    messenger_ = FlutterDesktopEngineGetMessenger(engine_);
    view_ = FlutterDesktopViewGetHWND(
        FlutterDesktopViewControllerGetView(controller_));
  }

  // Destroying the controller deletes its engine too, so both handles are cleared. view_ keeps its
  // old value, which lets a test check that the window is gone.
  void Stop() {
    FlutterDesktopViewControllerDestroy(controller_);
    controller_ = nullptr;
    engine_ = nullptr;
  }

  TestBundle bundle_;
  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopViewControllerRef controller_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
  HWND view_ = nullptr;
};

TEST_F(ViewControllerTest, ViewIsARealChildWindowOfTheGivenSize) {
  Start(300, 200);
  ASSERT_TRUE(IsWindow(view_));
  EXPECT_NE(GetWindowLongPtrW(view_, GWL_STYLE) & WS_CHILD, 0);
  RECT client;
  GetClientRect(view_, &client);
  // A WS_CHILD window without borders has a client area as large as the window, so the requested
  // size can be compared directly.
  EXPECT_EQ(client.right - client.left, 300);
  EXPECT_EQ(client.bottom - client.top, 200);
  EXPECT_TRUE(Flag(AppCommand(messenger_, {EncodableValue("view")})));
  EXPECT_FALSE(FlutterDesktopEngineDestroy(engine_))
      << "the controller owns the engine now";
}

TEST_F(ViewControllerTest, ApplicationGetsTheEntrypointArgumentsInOrder) {
  // The second argument holds a two-byte UTF-8 character and the last is empty, to show that
  // neither is altered or dropped.
  Start(10, 10, {"first", "zweite \xC3\xBC", ""});
  EncodableValue answer = AppCommand(messenger_, {EncodableValue("args")});
  const auto* list = std::get_if<flutter::EncodableValueList>(&answer);
  ASSERT_NE(list, nullptr);
  // Three arguments plus the entrypoint name, which comes first.
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ(Text((*list)[0]), "main");
  EXPECT_EQ(Text((*list)[1]), "first");
  EXPECT_EQ(Text((*list)[2]), "zweite \xC3\xBC");
  EXPECT_EQ(Text((*list)[3]), "");
}

TEST_F(ViewControllerTest, NextFrameCallbackRunsOnceFromTheLoopAfterAFrame) {
  Start(50, 50);
  int calls = 0;
  auto count = [](void* user_data) { ++*static_cast<int*>(user_data); };
  // Creating the controller only scheduled the first frame, so a callback set now is still in time
  // for it.
  FlutterDesktopEngineSetNextFrameCallback(engine_, count, &calls);
  EXPECT_EQ(calls, 0);
  CorvaneTestRunPendingTasks();  // The first frame.
  EXPECT_EQ(calls, 1);
  const int frames = CorvaneTestGetFrameCount(engine_);
  EXPECT_GE(frames, 1);

  // Gives a second frame. The callback was used up by the first, so calls stays at 1 while the
  // frame count rises.
  FlutterDesktopViewControllerForceRedraw(controller_);
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 1);
  EXPECT_GT(CorvaneTestGetFrameCount(engine_), frames);

  // After a frame the next callback still waits for the next one.
  FlutterDesktopEngineSetNextFrameCallback(engine_, count, &calls);
  // No frame is scheduled at this point, so running the loop must not trigger the callback.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Flag(AppCommand(messenger_, {EncodableValue("frame")})));
  // The frame made by the command is the one the new callback was waiting for.
  EXPECT_EQ(calls, 2);
}

TEST_F(ViewControllerTest, FirstFrameCanComeBeforeTheCallbackIsSet) {
  // Covers both ways to an early frame: the setting read after Run, and an argument that makes the
  // application render by itself.
  for (bool by_test_control : {true, false}) {
    SCOPED_TRACE(by_test_control ? "test control" : "application");
    CorvaneTestSetRenderFirstFrameEarly(by_test_control);
    std::vector<const char*> arguments;
    if (!by_test_control) arguments.push_back("--render-first-frame");
    Start(40, 30, arguments);
    // The setting is read while the controller is created, so it can be reset straight after
    // Start.
    CorvaneTestSetRenderFirstFrameEarly(false);
    EXPECT_EQ(CorvaneTestGetFrameCount(engine_), 1);

    int calls = 0;
    FlutterDesktopEngineSetNextFrameCallback(
        engine_, [](void* user_data) { ++*static_cast<int*>(user_data); },
        &calls);
    CorvaneTestRunPendingTasks();
    // With one frame already counted, creation schedules no other, and the callback has to wait
    // for the forced redraw.
    EXPECT_EQ(calls, 0) << "a first frame was scheduled after the early one";
    FlutterDesktopViewControllerForceRedraw(controller_);
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(calls, 1);
    // Ends this round's controller and engine, so the next Start begins with a frame count of 0.
    Stop();
  }
}

TEST_F(ViewControllerTest, TopLevelMessagesAreConsumedOnlyWhenConfigured) {
  Start(10, 10);
  // A value no handler sets, so a write by an unconsumed message would be noticed.
  LRESULT result = 99;
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
      controller_, nullptr, WM_USER + 7, 0, 0, &result));
  EXPECT_EQ(result, 99);

  CorvaneTestSetConsumedTopLevelMessage(true, WM_USER + 7, 1234);
  EXPECT_TRUE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
      controller_, nullptr, WM_USER + 7, 0, 0, &result));
  // The message differs from the configured one, so it is not consumed and result keeps 1234 from
  // the call before.
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(
      controller_, nullptr, WM_SIZE, 0, 0, &result));
  CorvaneTestSetConsumedTopLevelMessage(false, 0, 0);
  EXPECT_EQ(result, 1234);
  // One call before the setting and one after it: both count, consumed or not.
  EXPECT_EQ(CorvaneTestGetTopLevelMessageCount(engine_, WM_USER + 7), 2);
  EXPECT_EQ(CorvaneTestGetTopLevelMessageCount(engine_, WM_SIZE), 1);

  FlutterDesktopEngineReloadSystemFonts(engine_);
  EXPECT_EQ(CorvaneTestGetReloadSystemFontsCount(engine_), 1);
}

TEST_F(ViewControllerTest, ApplicationClosesTheTopLevelWindowHoldingTheView) {
  Start(10, 10);
  // Not inside a top-level window yet: nothing to close.
  EXPECT_TRUE(Flag(AppCommand(messenger_, {EncodableValue("close")})));
  EXPECT_TRUE(IsWindow(view_));

  // Static because the window procedure is a lambda without captures; set to 0 below for repeated
  // runs in one process.
  static int closes;
  closes = 0;
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam) -> LRESULT {
    if (message == WM_CLOSE) {
      ++closes;
      // Returning here skips the default handling, which would destroy the window, so the close is
      // merely counted.
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CORVANE_VIEW_TEST_TOP";
  RegisterClassW(&window_class);
  HWND top = CreateWindowExW(0, window_class.lpszClassName, L"top",
                             WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, window_class.hInstance, nullptr);
  ASSERT_NE(top, nullptr);
  // Now the root above the view is this window and no longer the hidden holder, so the close
  // command has a target.
  SetParent(view_, top);
  EXPECT_TRUE(Flag(AppCommand(messenger_, {EncodableValue("close")})));
  // WM_CLOSE is posted, so it reaches the window procedure only when messages are dispatched.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(closes, 1);
  // The controller removes the view first, while its parent still exists. The class can be
  // unregistered only after its last window is gone.
  Stop();
  DestroyWindow(top);
  UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

TEST_F(ViewControllerTest, RefusedControllerLeavesTheEngineAlone) {
  ASSERT_TRUE(bundle_.ok());
  ASSERT_NE(CreateEngine({}), nullptr);
  CorvaneTestRefuseNextViewController(true);
  EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, engine_), nullptr);
  // The refusal comes before the engine is attached, so it is still usable for the second attempt.
  EXPECT_TRUE(CorvaneTestIsEngineAlive(engine_));
  // Refusal is once: the next controller is accepted.
  controller_ = FlutterDesktopViewControllerCreate(10, 10, engine_);
  EXPECT_NE(controller_, nullptr);
}

TEST_F(ViewControllerTest, RegistrarsEndBeforeTheView) {
  Start(10, 10);
  FlutterDesktopPluginRegistrarRef registrar =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "Plugin");
  EXPECT_NE(FlutterDesktopPluginRegistrarGetView(registrar), nullptr);
  // Both are static so that the captureless handler can reach them.
  static bool view_alive_in_handler;
  static HWND view;
  view = view_;
  view_alive_in_handler = false;
  FlutterDesktopPluginRegistrarSetDestructionHandler(
      registrar, [](FlutterDesktopPluginRegistrarRef) {
        view_alive_in_handler = IsWindow(view) != FALSE;
      });
  // The handler runs during Shutdown, before the view is reset, so the window must still exist
  // there and be gone once Stop returns.
  Stop();
  EXPECT_TRUE(view_alive_in_handler);
  EXPECT_FALSE(IsWindow(view_));
}

TEST(DpiTest, MonitorDpiIsTheEffectiveDpiUnlessOverridden) {
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  // Asks the system directly for the expected value, so the test does not depend on the machine's
  // scaling.
  ASSERT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y), S_OK);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(monitor), dpi_x);
  CorvaneTestSetDpiOverride(144);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(monitor), 144u);
  // Zero means no override, so the monitor's own value must come back.
  CorvaneTestSetDpiOverride(0);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(monitor), dpi_x);
}

}  // namespace

#include "shell/flutter_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_core_bridge/host_api_channels.h"
#include "firebase_core_bridge/host_api_codec.h"
#include "firebase_core_bridge/messages.h"
#include "gtest/gtest.h"
#include "standins/engine/test_control.h"
#include "standins/plugins/standin_plugins.h"

namespace {

// The bundle's data directory; the bundle is built beside this program's
// directory.
std::wstring BundleDataDirectory() {
  // The returned length leaves out the terminating null, so the string is built from the count.
  // Keeping the separator makes C:\out\tests\t.exe give C:\out\tests\..\bundle\data.
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"..\\bundle\\data";
}

// Returns what Create returns. A window made this way is still hidden, so a test that needs it
// visible has to run the pending tasks first.
bool CreateWindowAtDefaults(FlutterWindow& window) {
  return window.Create(L"corvane", Win32Window::LogicalPoint(10, 10),
                       Win32Window::LogicalSize(640, 480));
}

// Subclass procedure that records what a window answers to the notice of
// a child's destruction.
WNDPROC g_window_procedure = nullptr;
// Borrowed from the test that installs the procedure below. It is dereferenced without a null
// check, so it must be set for as long as a window can still reach that procedure.
std::vector<LRESULT>* g_child_destroyed_answers = nullptr;

// Forwards first and records second, so the window's own answer is both stored and returned
// unchanged.
LRESULT CALLBACK RecordChildDestroyedAnswers(HWND window, UINT message,
                                             WPARAM wparam, LPARAM lparam) {
  LRESULT result =
      ::CallWindowProcW(g_window_procedure, window, message, wparam, lparam);
  // WM_PARENTNOTIFY also reports a child's creation and mouse clicks; the low word of wparam tells
  // which event it is.
  if (message == WM_PARENTNOTIFY && LOWORD(wparam) == WM_DESTROY) {
    g_child_destroyed_answers->push_back(result);
  }
  return result;
}

// Process-wide engine settings go back to their defaults after each test.
class FlutterWindowTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too. Without it, a refusal that was set but not used up, for
  // instance, would make Create fail in a later test.
  void TearDown() override {
    CorvaneTestRefuseNextViewController(false);
    CorvaneTestSetConsumedTopLevelMessage(false, 0, 0);
    CorvaneTestSetRenderFirstFrameEarly(false);
    CorvaneTestSetRedrawAtOnce(false);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees another's changes to the
  // project.
  flutter::EngineProject project_{BundleDataDirectory()};
};

TEST_F(FlutterWindowTest, StaysHiddenUntilTheFirstFrame) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  // Asked for after Create, because creating the window is what starts the engine.
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  ASSERT_NE(engine, nullptr);
  // Frames are rendered from the message loop, which has not run yet.
  EXPECT_EQ(CorvaneTestGetFrameCount(engine), 0);
  EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));

  CorvaneTestRunPendingTasks();
  // One frame is enough to show the window; how many more follow is of no interest here.
  EXPECT_GE(CorvaneTestGetFrameCount(engine), 1);
  EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
}

TEST_F(FlutterWindowTest, ShownWhenTheFirstFrameCameBeforeTheCallback) {
  // Must come before Create, during which the early frame is rendered.
  CorvaneTestSetRenderFirstFrameEarly(true);
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  // That frame was over before the window could hear of it.
  EXPECT_EQ(CorvaneTestGetFrameCount(engine), 1);
  // The early frame alone does not show the window. It takes a further frame, one that the window
  // has asked for, and that is what the pending tasks bring.
  EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));

  CorvaneTestRunPendingTasks();
  EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
}

// With an engine that redraws the moment it is asked, only a redraw forced
// after the next-frame callback is set reaches that callback.
TEST_F(FlutterWindowTest, RedrawIsForcedAfterTheCallbackIsSet) {
  CorvaneTestSetRenderFirstFrameEarly(true);
  CorvaneTestSetRedrawAtOnce(true);
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  // The early frame is the first and the redraw forced during Create is the second. Had the redraw
  // been forced before the callback was set, the count would also be 2, but no later frame would
  // be sure to reach the callback; the visibility check below tells the two orders apart.
  EXPECT_EQ(CorvaneTestGetFrameCount(engine), 2);

  CorvaneTestRunPendingTasks();
  EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
}

TEST_F(FlutterWindowTest, EngineReadsTheWindowsOwnProjectCopy) {
  struct Case {
    std::vector<std::string> arguments;
  };
  // The expected counts are 0 and 2. A window that referred to the caller's project would report 3
  // in both cases, from the late arguments.
  const Case kCases[] = {{{}}, {{"one", ""}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.size());
    flutter::EngineProject project(BundleDataDirectory());
    project.SetEntrypointArguments(c.arguments);
    FlutterWindow window(project);
    // Changing the caller's project afterwards changes nothing.
    project.SetEntrypointArguments({"late", "late", "late"});
    ASSERT_TRUE(CreateWindowAtDefaults(window));
    FlutterDesktopEngineProperties properties;
    ASSERT_TRUE(CorvaneTestGetLastEngineProperties(&properties));
    EXPECT_EQ(properties.entrypoint_argc,
              static_cast<int32_t>(c.arguments.size()));
    // No arguments: a count of 0 and no array at all.
    EXPECT_EQ(properties.entrypoint_argv == nullptr, c.arguments.empty());
  }
}

TEST_F(FlutterWindowTest, ViewFillsTheClientArea) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  CorvaneTestRunPendingTasks();
  // The view is a child window of the top-level window, so GW_CHILD finds it.
  HWND view = ::GetWindow(window.GetHandle(), GW_CHILD);
  ASSERT_NE(view, nullptr);
  // GetFocus looks at the calling thread's input state, so this holds only because the test runs
  // on the thread that created the window.
  EXPECT_EQ(::GetFocus(), view);

  // The first width may match the current one, the second makes the window wider. SetWindowPos
  // takes the outer size, frame included, so the view is compared with ClientArea and not with
  // these numbers.
  for (int width : {640, 900}) {
    SCOPED_TRACE(width);
    ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, width, 500,
                   SWP_NOMOVE | SWP_NOZORDER);
    CorvaneTestRunPendingTasks();
    RECT client = window.ClientArea();
    RECT view_rect;
    ::GetClientRect(view, &view_rect);
    // GetClientRect puts the left and top edges at 0, so right and bottom are the view's width and
    // height.
    EXPECT_EQ(view_rect.right, client.right - client.left);
    EXPECT_EQ(view_rect.bottom, client.bottom - client.top);
  }
}

TEST_F(FlutterWindowTest, RegistersThePluginsInTableOrderOnce) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();

  const char kFirebaseCore[] = "FirebaseCorePluginCApi";
  const std::vector<std::string> kExpected(
      std::begin(corvane_plugins::kRegisteredPluginNames),
      std::end(corvane_plugins::kRegisteredPluginNames));
  std::vector<std::string> lookups;
  for (int i = 0; i < CorvaneTestGetRegistrarLookupCount(engine); ++i) {
    lookups.push_back(CorvaneTestGetRegistrarLookup(engine, i));
  }
  EXPECT_EQ(lookups, kExpected);

  // Each library registered with the registrar it was given: it answers on
  // its own channel. The Firebase core bridge answers on its host-API
  // channels: initializeCore with the list of its apps.
  std::vector<corvane_test::AppReplies> replies(kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    if (kExpected[i] == kFirebaseCore) {
      EXPECT_TRUE(corvane_test::AppSend(
          engine, firebase_core_windows::kInitializeCoreChannel, {0x00},
          &replies[i]));
      continue;
    }
    EXPECT_TRUE(corvane_test::AppSend(engine, kExpected[i],
                                      {'p', 'i', 'n', 'g'}, &replies[i]))
        << kExpected[i];
  }
  CorvaneTestRunPendingTasks();
  for (size_t i = 0; i < kExpected.size(); ++i) {
    ASSERT_EQ(replies[i].replies.size(), 1u) << kExpected[i];
    if (kExpected[i] == kFirebaseCore) {
      const std::vector<uint8_t> list_of_list = {0x0C, 0x01, 0x0C};
      EXPECT_TRUE(std::equal(list_of_list.begin(), list_of_list.end(),
                             replies[i].replies[0].begin()));
      continue;
    }
    EXPECT_EQ(
        std::string(replies[i].replies[0].begin(), replies[i].replies[0].end()),
        kExpected[i]);
  }
}

// The application side talks to the Firebase core bridge that the
// registrant registered.
TEST_F(FlutterWindowTest, FirebaseCoreBridgeServesTheApplication) {
  using firebase_core_windows::CoreFirebaseOptions;
  using firebase_core_windows::CoreInitializeResponse;
  using firebase_core_windows::HostApiCodec;
  using flutter::CustomValue;
  using flutter::EncodableValue;
  using flutter::EncodableValueList;
  const CoreFirebaseOptions options("test-api-key-1", "1:123:windows:test",
                                    "123", "test-project-1");
  const EncodableValue description(
      CustomValue(CoreInitializeResponse("test-window-app", options, {})));

  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  corvane_test::AppReplies replies;
  ASSERT_TRUE(corvane_test::AppSend(
      engine, firebase_core_windows::kInitializeAppChannel,
      *HostApiCodec().Encode(EncodableValue(
          EncodableValueList{EncodableValue("test-window-app"),
                             EncodableValue(CustomValue(options))})),
      &replies));
  CorvaneTestRunPendingTasks();
  ASSERT_TRUE(corvane_test::AppSend(
      engine, firebase_core_windows::kInitializeCoreChannel, {0x00}, &replies));
  CorvaneTestRunPendingTasks();

  ASSERT_EQ(replies.replies.size(), 2u);
  EXPECT_EQ(
      replies.replies[0],
      *HostApiCodec().Encode(EncodableValue(EncodableValueList{description})));
  const EncodableValue apps = *HostApiCodec().Decode(replies.replies[1].data(),
                                                     replies.replies[1].size());
  const EncodableValueList& listed =
      apps.Get<EncodableValueList>().at(0).Get<EncodableValueList>();
  int found = 0;
  for (const EncodableValue& app : listed) {
    if (app.Get<CustomValue>().Get<CoreInitializeResponse>().name() ==
        "test-window-app") {
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
  // Stops the app's heartbeat thread before the process ends.
  delete firebase::App::GetInstance("test-window-app");
}

TEST_F(FlutterWindowTest, FontChangeReloadsFontsOnce) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  // SendMessageW calls the window procedure directly, so the counters can be read without running
  // the pending tasks.
  EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 0);
  EXPECT_EQ(CorvaneTestGetReloadSystemFontsCount(engine), 1);
  EXPECT_EQ(CorvaneTestGetTopLevelMessageCount(engine, WM_FONTCHANGE), 1);
}

// What the engine consumes is answered by the engine and goes no further.
TEST_F(FlutterWindowTest, ConsumedMessagesSkipTheWindowHandling) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  CorvaneTestRunPendingTasks();
  HWND view = ::GetWindow(window.GetHandle(), GW_CHILD);
  RECT view_before;
  ::GetClientRect(view, &view_before);

  // The answers 41, 42 and 43 are not values the window would give by itself, so getting one back
  // shows that the engine's result was returned.
  CorvaneTestSetConsumedTopLevelMessage(true, WM_FONTCHANGE, 41);
  EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 41);
  EXPECT_EQ(CorvaneTestGetReloadSystemFontsCount(engine), 0);

  // Consumed before the resize, so the window itself does not act on the WM_SIZE that SetWindowPos
  // causes.
  CorvaneTestSetConsumedTopLevelMessage(true, WM_SIZE, 42);
  ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, 900, 700,
                 SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_SIZE, SIZE_RESTORED, 0), 42);
  CorvaneTestRunPendingTasks();
  RECT view_after;
  ::GetClientRect(view, &view_after);
  // The outer window has grown, yet the view keeps its old size: resizing the view is part of the
  // handling that was skipped.
  EXPECT_EQ(view_after.right, view_before.right);
  EXPECT_EQ(view_after.bottom, view_before.bottom);

  CorvaneTestSetConsumedTopLevelMessage(true, WM_CLOSE, 43);
  EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0), 43);
  // Unconsumed, WM_CLOSE would have destroyed the window.
  EXPECT_TRUE(::IsWindow(window.GetHandle()));
}

// The engine may see WM_DESTROY, but cannot keep the window from ending.
TEST_F(FlutterWindowTest, EngineAnsweringDestroyStillEndsTheWindow) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  // Makes the end of the window post WM_QUIT, which is checked last.
  window.SetQuitWhenClosed(true);
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  CorvaneTestRunPendingTasks();
  CorvaneTestSetConsumedTopLevelMessage(true, WM_DESTROY, 5);

  ::SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  // A cleared handle shows that the window's own WM_DESTROY handling ran although the engine had
  // answered the message.
  EXPECT_EQ(window.GetHandle(), nullptr);
  // The engine is gone by now; the reference only serves to identify it.
  EXPECT_FALSE(CorvaneTestIsEngineAlive(engine));
  MSG message;
  // PM_REMOVE also takes the WM_QUIT out of the thread's queue, where later tests would otherwise
  // meet it.
  EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FlutterWindowTest, RefusedControllerFailsCreateWithOneMessage) {
  // Applies to the view controller made inside Create, so it has to be set first.
  CorvaneTestRefuseNextViewController(true);
  FlutterWindow window(project_);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateWindowAtDefaults(window));
  // Compares all the captured output, so a second message would fail the test as well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to create view controller.\n");
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  // The engine exists although its view was refused, so it can still be asked about plugin
  // lookups.
  ASSERT_NE(engine, nullptr);
  // No plugins, no content, never shown.
  EXPECT_EQ(CorvaneTestGetRegistrarLookupCount(engine), 0);
  EXPECT_EQ(::GetWindow(window.GetHandle(), GW_CHILD), nullptr);
  CorvaneTestRunPendingTasks();
  EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));
}

TEST_F(FlutterWindowTest, ClosingTheWindowEndsTheEngine) {
  FlutterWindow window(project_);
  ASSERT_TRUE(CreateWindowAtDefaults(window));
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  CorvaneTestRunPendingTasks();
  // Saved before the close, since the view cannot be looked up through its parent afterwards.
  HWND view = ::GetWindow(window.GetHandle(), GW_CHILD);

  ::SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_FALSE(CorvaneTestIsEngineAlive(engine));
  EXPECT_FALSE(::IsWindow(view));
  // Quit-on-close was not asked for.
  MSG message;
  EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FlutterWindowTest,
       ObjectGoingWithItsWindowOffersNothingToTheEndingEngine) {
  // Declared outside the inner block, because answers are still added while the window is being
  // destroyed at its end.
  std::vector<LRESULT> answers;
  g_child_destroyed_answers = &answers;
  {
    FlutterWindow window(project_);
    ASSERT_TRUE(CreateWindowAtDefaults(window));
    CorvaneTestRunPendingTasks();
    // SetWindowLongPtrW returns the procedure it replaces, which the recorder needs for
    // forwarding. It is installed after Create, so the notice of the view's creation does not pass
    // through it.
    g_window_procedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        window.GetHandle(), GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(&RecordChildDestroyedAnswers)));
    // An engine offered this message would answer it with 77.
    CorvaneTestSetConsumedTopLevelMessage(true, WM_PARENTNOTIFY, 77);
  }  // The object goes while its window is still open.
  // The window is gone at this point, so the recorder can no longer be called.
  g_child_destroyed_answers = nullptr;
  // The view's destruction reached the window, which did not offer it to the
  // engine that was being destroyed.
  ASSERT_EQ(answers.size(), 1u);
  // 0 is the window's own answer; 77 would mean that the message had gone to the engine.
  EXPECT_EQ(answers[0], 0);
}

}  // namespace

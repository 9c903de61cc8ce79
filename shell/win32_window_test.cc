/*
 * Checks Win32Window against the real window system, by creating windows, sending or posting
 * messages and reading back position, focus, title and class registration. The theme tests write
 * the registry setting and swap the title-bar function for a recorder, because the attribute
 * itself cannot be seen from outside. The tests share one message queue, one window class and one
 * recorder pointer, so they must run one after another on one thread and leave no window object or
 * quit message behind.
 */
#include "shell/win32_window.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "shell/message_loop.h"
#include "shell/scoped_registry_value.h"

namespace {

// Has to match the constant in win32_window.cc, which is local to that file; otherwise
// ClassRegistered would look for the wrong class.
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

class TestWindow : public Win32Window {
 public:
  int on_create_calls = 0;
  int on_destroy_calls = 0;
  bool on_create_result = true;

 protected:
  bool OnCreate() override {
    ++on_create_calls;
    return on_create_result;
  }
  void OnDestroy() override { ++on_destroy_calls; }
};

bool CreateAtDefaults(Win32Window& window) {
  return window.Create(L"test window", Win32Window::LogicalPoint(10, 10),
                       Win32Window::LogicalSize(320, 240));
}

void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Removing and reposting the message without returning would find it again on the next pass,
    // and the loop would never end.
    if (message.message == WM_QUIT) {
      // Keep it for the test that looks for it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

bool ClassRegistered() {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kClassName, &info);
}

// Records what the window asks the title bar to do.
struct AttributeCall {
  HWND window;
  DWORD attribute;
  BOOL value;
  DWORD size;
};
// Non-null only between SetUp and TearDown of ThemeTest. RecordAttribute uses it unchecked, so
// SetUp sets it before installing the recorder and TearDown clears it after removing the recorder.
std::vector<AttributeCall>* g_attribute_calls = nullptr;

HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value,
                               DWORD size) {
  // `value` points at a local variable of ApplySystemTheme, so the flag is copied now; a kept
  // pointer would dangle.
  g_attribute_calls->push_back(
      {window, attribute, *static_cast<const BOOL*>(value), size});
  return S_OK;
}

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_attribute_calls = &calls_;
    previous_ =
        Win32Window::SetWindowAttributeFunctionForTesting(&RecordAttribute);
  }
  void TearDown() override {
    Win32Window::SetWindowAttributeFunctionForTesting(previous_);
    g_attribute_calls = nullptr;
  }

  // As a fixture member it saves the user's setting before the test body starts and restores it
  // after TearDown, even when an ASSERT ends the test early.
  ScopedRegistryValue setting_{kThemeKey, kLightThemeValue};
  std::vector<AttributeCall> calls_;
  Win32Window::SetWindowAttributeFunction previous_ = nullptr;
};

TEST_F(ThemeTest, CreateAppliesTheStoredTheme) {
  enum class Stored { kNothing, kDword, kString };
  struct Case {
    const char* name;
    Stored stored;
    DWORD value;
    // -1: no call; otherwise the dark-mode flag expected.
    int dark_mode;
  };
  // The value 2 shows that only 0 means dark. The string L"0" would mean dark if text were
  // converted; it has to give no call, the same as a missing value.
  const Case kCases[] = {
      {"missing", Stored::kNothing, 0, -1},    {"dark", Stored::kDword, 0, 1},
      {"light", Stored::kDword, 1, 0},         {"other", Stored::kDword, 2, 0},
      {"not a dword", Stored::kString, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    switch (c.stored) {
      case Stored::kNothing:
        ASSERT_TRUE(setting_.Delete());
        break;
      case Stored::kDword:
        ASSERT_TRUE(setting_.SetDword(c.value));
        break;
      case Stored::kString:
        ASSERT_TRUE(setting_.SetString(L"0"));
        break;
    }
    // The previous round's call is still in the list; without this the size check below would
    // count it too.
    calls_.clear();
    TestWindow window;
    ASSERT_TRUE(CreateAtDefaults(window));
    if (c.dark_mode < 0) {
      EXPECT_TRUE(calls_.empty());
      continue;
    }
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].window, window.GetHandle());
    EXPECT_EQ(calls_[0].attribute, 20u);  // DWMWA_USE_IMMERSIVE_DARK_MODE
    EXPECT_EQ(calls_[0].value, c.dark_mode);
    EXPECT_EQ(calls_[0].size, sizeof(BOOL));
  }
}

TEST_F(ThemeTest, EveryColorizationChangeReadsTheSettingAgain) {
  ASSERT_TRUE(setting_.SetDword(1));
  TestWindow window;
  ASSERT_TRUE(CreateAtDefaults(window));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].value, FALSE);

  // Writing the registry alone does not reach the window; it reads the setting again when the
  // message arrives.
  ASSERT_TRUE(setting_.SetDword(0));
  EXPECT_EQ(
      ::SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0),
      0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].value, TRUE);
  EXPECT_EQ(calls_[1].window, window.GetHandle());

  // Now the read fails and ApplySystemTheme returns early, so the count stays at 2 and the title
  // bar keeps the dark flag set last.
  ASSERT_TRUE(setting_.Delete());
  ::SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  EXPECT_EQ(calls_.size(), 2u);
}

TEST(Win32WindowTest, CreatesHiddenAtScaledOriginAndSize) {
  // The test process runs at the prefix's default 96 dpi; other dpis are
  // covered with child processes (corvane_process_test).
  TestWindow window;
  ASSERT_TRUE(window.Create(L"sized", Win32Window::LogicalPoint(10, 10),
                            Win32Window::LogicalSize(1280, 720)));
  ASSERT_NE(window.GetHandle(), nullptr);
  EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));
  RECT rect;
  // GetWindowRect gives the outer rectangle, which is what Create sizes. At 96 dpi the factor is
  // 1, so the logical numbers come back unchanged.
  ASSERT_TRUE(::GetWindowRect(window.GetHandle(), &rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 10);
  EXPECT_EQ(rect.right - rect.left, 1280);
  EXPECT_EQ(rect.bottom - rect.top, 720);
  wchar_t title[32] = {};
  ::GetWindowTextW(window.GetHandle(), title, 32);
  EXPECT_STREQ(title, L"sized");
  // WS_OVERLAPPEDWINDOW combines several style bits; comparing with the whole mask requires all of
  // them.
  EXPECT_EQ(
      ::GetWindowLongW(window.GetHandle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW,
      WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(window.on_create_calls, 1);

  // ShowWindow reports whether the window was visible before.
  EXPECT_FALSE(window.Show());
  EXPECT_TRUE(::IsWindowVisible(window.GetHandle()));
  EXPECT_TRUE(window.Show());
}

TEST(Win32WindowTest, FailedOnCreateFailsCreateAndLeavesTheWindow) {
  TestWindow window;
  window.on_create_result = false;
  EXPECT_FALSE(CreateAtDefaults(window));
  // OnCreate runs after CreateWindowExW has succeeded, so the handle is already set. The
  // destructor destroys this window at the end of the test.
  EXPECT_TRUE(::IsWindow(window.GetHandle()));
}

TEST(Win32WindowTest, SizeAndActivateWithoutContentDoNothing) {
  TestWindow window;
  ASSERT_TRUE(CreateAtDefaults(window));
  window.Show();
  PumpMessages();
  HWND handle = window.GetHandle();
  ::SetFocus(handle);
  ASSERT_EQ(::GetFocus(), handle);

  EXPECT_EQ(::SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 50)),
            0);
  EXPECT_EQ(::SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(::GetFocus(), handle);
}

TEST(Win32WindowTest, ContentFillsTheClientAreaAndTakesTheFocus) {
  TestWindow window;
  ASSERT_TRUE(CreateAtDefaults(window));
  window.Show();
  // Starts at 10 by 10, far smaller than the client area, so a missing resize in AttachContent
  // would show.
  HWND content =
      ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                        window.GetHandle(), nullptr, nullptr, nullptr);
  ASSERT_NE(content, nullptr);
  window.AttachContent(content);
  EXPECT_EQ(::GetParent(content), window.GetHandle());
  EXPECT_EQ(::GetFocus(), content);

  // Client rectangles start at 0, 0 and this STATIC child has no border, so its right and bottom
  // are its full width and height.
  auto expect_content_fills_client = [&]() {
    RECT client = window.ClientArea();
    RECT child;
    ::GetClientRect(content, &child);
    EXPECT_EQ(child.right, client.right - client.left);
    EXPECT_EQ(child.bottom, client.bottom - client.top);
  };
  expect_content_fills_client();

  ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, 500, 400,
                 SWP_NOMOVE | SWP_NOZORDER);
  PumpMessages();
  RECT client = window.ClientArea();
  ASSERT_GT(client.right, 320);  // The window did grow.
  expect_content_fills_client();

  ::SetFocus(window.GetHandle());
  EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(::GetFocus(), content);
}

TEST(Win32WindowTest, DpiChangeAppliesTheSuggestedRectangleOnly) {
  // The message goes to the lower, inactive window of the two; with a single window, wrong
  // activation or raising could not be noticed.
  TestWindow below;
  TestWindow above;
  ASSERT_TRUE(CreateAtDefaults(below));
  ASSERT_TRUE(CreateAtDefaults(above));
  below.Show();
  above.Show();
  ::SetForegroundWindow(above.GetHandle());
  ::SetActiveWindow(above.GetHandle());
  PumpMessages();
  ASSERT_EQ(::GetActiveWindow(), above.GetHandle());

  // The size 400 by 300 is the original 320 by 240 times 120 / 96 = 1.25. The window has to take
  // it as given, which puts the right edge at 430 and the bottom at 340; scaling once more would
  // give 500 by 375.
  RECT suggested = {30, 40, 30 + 400, 40 + 300};
  EXPECT_EQ(
      ::SendMessageW(below.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                     reinterpret_cast<LPARAM>(&suggested)),
      0);
  PumpMessages();
  RECT rect;
  ::GetWindowRect(below.GetHandle(), &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 430);
  EXPECT_EQ(rect.bottom, 340);
  // Neither activated nor raised (SWP_NOACTIVATE, SWP_NOZORDER).
  EXPECT_EQ(::GetActiveWindow(), above.GetHandle());
  bool above_found_first = false;
  // The walk goes from the top of the z-order down, so whichever of the two windows is met first
  // is the higher one.
  for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (w == above.GetHandle()) {
      above_found_first = true;
      break;
    }
    if (w == below.GetHandle()) break;
  }
  EXPECT_TRUE(above_found_first);
}

// Messages whose lparam the window reads as a pointer, sent from outside
// without one (or with one that is not ours): the window survives them and
// keeps its place, title and object.
TEST(Win32WindowTest, PointerMessagesWithoutTheirRecordChangeNothing) {
  TestWindow window;
  ASSERT_TRUE(CreateAtDefaults(window));
  HWND handle = window.GetHandle();
  RECT before;
  ASSERT_TRUE(::GetWindowRect(handle, &before)) << ::GetLastError();
  const LONG_PTR object = ::GetWindowLongPtrW(handle, GWLP_USERDATA);

  // Each field would leave a trace if the record were used: StaticWindowProc would store &foreign
  // as the window's object, and the default procedure would change the title to L"forged". The
  // loop checks both.
  CREATESTRUCTW foreign = {};
  foreign.lpCreateParams = &foreign;
  foreign.lpszName = L"forged";
  struct Case {
    UINT message;
    LPARAM lparam;
  };
  const Case kCases[] = {
      {WM_DPICHANGED, 0},
      {WM_NCCREATE, 0},
      {WM_NCCREATE, reinterpret_cast<LPARAM>(&foreign)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.message << " " << c.lparam);
    ::SendMessageW(handle, c.message, MAKEWPARAM(120, 120), c.lparam);
    PumpMessages();
    ASSERT_TRUE(::IsWindow(handle));
    RECT after;
    ASSERT_TRUE(::GetWindowRect(handle, &after)) << ::GetLastError();
    EXPECT_TRUE(::EqualRect(&before, &after));
    EXPECT_EQ(::GetWindowLongPtrW(handle, GWLP_USERDATA), object);
    wchar_t title[16] = {};
    ::GetWindowTextW(handle, title, 16);
    EXPECT_STREQ(title, L"test window");
  }
}

// Messages from the queue that only the system sends and whose lparam the
// shell reads as a pointer: any process can post them, so the loop drops
// them.
TEST(Win32WindowTest, PostedPointerMessagesAreForged) {
  struct Case {
    UINT message;
    bool forged;
  };
  const Case kCases[] = {
      {WM_DPICHANGED, true}, {WM_NCCREATE, true}, {WM_SIZE, false},
      {WM_CLOSE, false},     {WM_APP, false},
  };
  for (const Case& c : kCases) {
    MSG message = {};
    message.message = c.message;
    // The same non-null value in every row, so only the message number can account for the
    // different results.
    message.lParam = 0x10;
    EXPECT_EQ(IsForgedPointerMessage(message), c.forged) << c.message;
  }
}

TEST(Win32WindowTest, DestroyingTheWindowQuitsOnlyWhenAsked) {
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit);
    TestWindow window;
    ASSERT_TRUE(CreateAtDefaults(window));
    window.SetQuitWhenClosed(quit);
    HWND handle = window.GetHandle();
    // Already 1 here, because Create begins with Destroy. DestroyWindow then adds one: WM_DESTROY
    // clears the handle before it calls Destroy, so OnDestroy runs but DestroyWindow is not called
    // again.
    int destroys_before = window.on_destroy_calls;
    ASSERT_TRUE(::DestroyWindow(handle));
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.on_destroy_calls, destroys_before + 1);

    MSG message;
    bool quit_posted = false;
    // Also empties the queue of the quit message, which would otherwise be found in the second
    // round, where none is expected.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit_posted = true;
        EXPECT_EQ(message.wParam, 0u);
        break;
      }
      ::DispatchMessageW(&message);
    }
    EXPECT_EQ(quit_posted, quit);
    if (!quit) {
      // The loop keeps running: the next message is delivered.
      ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_APP, 7, 0));
      // GetMessageW returns 0 for WM_QUIT and -1 on an error, so a result above 0 means an
      // ordinary message.
      ASSERT_GT(::GetMessageW(&message, nullptr, 0, 0), 0);
      EXPECT_EQ(message.message, static_cast<UINT>(WM_APP));
    }
  }
}

TEST(Win32WindowTest, SecondCreateReplacesTheFirstWindow) {
  TestWindow window;
  ASSERT_TRUE(CreateAtDefaults(window));
  HWND first = window.GetHandle();
  ASSERT_TRUE(CreateAtDefaults(window));
  HWND second = window.GetHandle();
  EXPECT_NE(second, first);
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_TRUE(::IsWindow(second));
  EXPECT_EQ(window.on_create_calls, 2);
}

TEST(Win32WindowTest, ClassGoesWithTheLastWindowObject) {
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  ASSERT_TRUE(CreateAtDefaults(*first));
  ASSERT_TRUE(CreateAtDefaults(*second));
  EXPECT_TRUE(ClassRegistered());

  // The live-object count goes from 2 to 1 here, stays at 1 through second->Destroy() and reaches
  // 0 only at second.reset(). The final check therefore also needs that no other test left a
  // window object alive.
  first.reset();
  EXPECT_TRUE(ClassRegistered());
  EXPECT_TRUE(::IsWindow(second->GetHandle()));

  // A destroyed window is not enough while its object lives.
  second->Destroy();
  EXPECT_TRUE(ClassRegistered());
  second.reset();
  EXPECT_FALSE(ClassRegistered());

  // The next Create registers it again. The last object also takes the
  // class along when it goes with its window still open.
  auto third = std::make_unique<TestWindow>();
  ASSERT_TRUE(CreateAtDefaults(*third));
  EXPECT_TRUE(ClassRegistered());
  third.reset();
  EXPECT_FALSE(ClassRegistered());
}

}  // namespace

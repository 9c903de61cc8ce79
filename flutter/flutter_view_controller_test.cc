/*
 * Drives a FlutterViewController against a controllable engine and checks what reaches the view
 * window, the engine wrapper and the test application. The fixture supplies a bundle, and a test
 * builds its controller from that bundle's directory. Messages and redraws only queue work, so a
 * test calls CorvaneTestRunPendingTasks before it looks at replies or frame counts; Command
 * combines sending, running the loop and decoding. Settings made through the CorvaneTest functions
 * do not belong to a controller, so the tests that change one put it back themselves.
 */
#include "flutter/flutter_view_controller.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/plugin_registrar_windows.h"
#include "flutter/registrar_manager.h"
#include "flutter/standard_message_codec.h"
#include "flutter/value_channel.h"
#include "standins/engine/test_app/test_app_client.h"
#include "standins/engine/test_bundle_windows.h"
#include "standins/engine/test_control.h"

namespace flutter {
namespace {

using corvane_test::kAppCommandChannel;
using corvane_test::kAppReportChannel;
using corvane_test::TestBundle;

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::ForSerializer();
}

// Copies the bytes out of the codec's vector, so that the result can be compared by content or
// nested as a byte list in another value.
std::vector<uint8_t> Encode(const EncodableValue& value) {
  return *Codec().Encode(value);
}

// Sends a command to the test application through |messenger| and returns
// the decoded answer after running the loop.
EncodableValue Command(BinaryMessenger* messenger,
                       const EncodableValueList& command) {
  std::vector<uint8_t> bytes = Encode(EncodableValue(command));
  std::unique_ptr<EncodableValue> answer;
  // The callback writes to a local by reference, so the reply has to run before this function
  // returns; the loop run below gives it that chance.
  messenger->Send(kAppCommandChannel, bytes.data(), bytes.size(),
                  [&answer](const uint8_t* reply, size_t size) {
                    answer = Codec().Decode(reply, size);
                  });
  CorvaneTestRunPendingTasks();
  // The pointer is null when no reply came or its bytes could not be decoded. The string put in
  // its place makes a caller's std::get for a bool or a list throw instead of reading through
  // null.
  return answer ? *answer : EncodableValue("no answer");
}

class FlutterViewControllerTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time from using the same bundle name.
  FlutterViewControllerTest()
      : bundle_(L"flutter_view_controller_" +
                std::to_wstring(GetCurrentProcessId())) {}

  // Rebuilt for each test, since gtest makes a new fixture object every time. Tests assert ok()
  // before they use the directory.
  TestBundle bundle_;
};

TEST_F(FlutterViewControllerTest, CreatesEngineAndViewOfTheClientSize) {
  ASSERT_TRUE(bundle_.ok());
  FlutterViewController controller(320, 240,
                                   EngineProject(bundle_.directory()));
  ASSERT_NE(controller.GetEngine(), nullptr);
  ASSERT_NE(controller.GetView(), nullptr);
  HWND view = controller.GetView()->GetWindowHandle();
  // Has to hold before GetClientRect, which would leave the rectangle unset for an invalid window.
  ASSERT_TRUE(IsWindow(view));
  RECT client;
  GetClientRect(view, &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and height themselves: 320
  // and 240, with no scaling by dpi.
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
}

// The application sends a standard-codec message on a value channel and
// gets the native handler's answer back.
TEST_F(FlutterViewControllerTest,
       ApplicationMessageIsAnsweredThroughValueChannel) {
  ASSERT_TRUE(bundle_.ok());
  FlutterViewController controller(100, 100,
                                   EngineProject(bundle_.directory()));
  BinaryMessenger* messenger = controller.GetEngine()->GetMessenger();

  EncodableValue seen;
  // The channel object is a temporary. The handler must stay registered with the messenger after
  // it is gone, or the message sent below would find nobody to answer it.
  ValueChannel(messenger, "corvane.test/echo", &Codec())
      .SetValueHandler(
          [&seen](const EncodableValue& message, ValueReply reply) {
            seen = message;
            reply(EncodableValue(
                EncodableValueList{message, EncodableValue("pong")}));
          });
  std::vector<std::vector<uint8_t>> reports;
  messenger->SetChannelHandler(
      kAppReportChannel,
      [&reports](const uint8_t* message, size_t size, ReplyCallback reply) {
        // Copied because the message bytes are valid only while the callback runs. The empty reply
        // then uses up the message's handle.
        reports.emplace_back(message, message + size);
        reply(nullptr, 0);
      });

  const EncodableValue request(
      EncodableValueMap{{EncodableValue("x"), EncodableValue(int32_t{1})},
                        {EncodableValue("y"), EncodableValue(2.5)}});
  // The request is encoded twice: once as the payload, which travels as a byte list, and again as
  // part of the command list. The application can thus pass the payload on without interpreting
  // it.
  EncodableValue accepted = Command(
      messenger, {EncodableValue("send"), EncodableValue("corvane.test/echo"),
                  EncodableValue(Encode(request))});
  ASSERT_TRUE(std::get<bool>(accepted));
  // The answer to the command only tells that the send was accepted. This further run lets the
  // native reply and the application's report arrive before they are checked.
  CorvaneTestRunPendingTasks();

  EXPECT_EQ(Encode(seen), Encode(request));
  ASSERT_EQ(reports.size(), 1u);
  std::unique_ptr<EncodableValue> report =
      Codec().Decode(reports[0].data(), reports[0].size());
  // A report is a list of the channel name and the raw reply bytes. The second field is therefore
  // compared with an encoded list, not with a decoded value.
  const auto& fields = std::get<EncodableValueList>(*report);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(std::get<std::string>(fields[0]), "corvane.test/echo");
  const auto& answer = std::get<std::vector<uint8_t>>(fields[1]);
  EXPECT_EQ(answer, Encode(EncodableValue(
                        EncodableValueList{request, EncodableValue("pong")})));
}

TEST_F(FlutterViewControllerTest, ArgumentsReachTheApplicationInOrder) {
  ASSERT_TRUE(bundle_.ok());
  // Held in a variable because the arguments have to be set before the controller's constructor
  // creates the engine from the project.
  EngineProject project(bundle_.directory());
  project.SetEntrypointArguments({"--flag", "\xE2\x82\xAC", ""});
  FlutterViewController controller(10, 10, project);
  EncodableValue answer =
      Command(controller.GetEngine()->GetMessenger(), {EncodableValue("args")});
  const auto& list = std::get<EncodableValueList>(answer);
  // Three arguments give four entries: one entry precedes them, so argument i is found at i + 1,
  // with "--flag" at index 1. The non-ASCII UTF-8 bytes must come through unchanged.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::get<std::string>(list[0]), "");
  EXPECT_EQ(std::get<std::string>(list[1]), "--flag");
  EXPECT_EQ(std::get<std::string>(list[2]), "\xE2\x82\xAC");
  EXPECT_EQ(std::get<std::string>(list[3]), "");
}

TEST_F(FlutterViewControllerTest, SecondNextFrameCallableReplacesTheFirst) {
  ASSERT_TRUE(bundle_.ok());
  FlutterViewController controller(10, 10, EngineProject(bundle_.directory()));
  int first = 0;
  int second = 0;
  controller.GetEngine()->SetNextFrameCallback([&first] { ++first; });
  controller.GetEngine()->SetNextFrameCallback([&second] { ++second; });
  controller.ForceRedraw();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  controller.ForceRedraw();
  CorvaneTestRunPendingTasks();
  // A callable serves one frame only: the second redraw finds the slot empty and the count stays
  // at 1.
  EXPECT_EQ(second, 1);
}

// The callable is taken out of its slot before it runs, so it may set the
// callable for the frame after.
TEST_F(FlutterViewControllerTest, NextFrameCallableMaySetTheNextOne) {
  ASSERT_TRUE(bundle_.ok());
  FlutterViewController controller(10, 10, EngineProject(bundle_.directory()));
  // Without this run, the first frame could use up the outer callable and the forced frame the
  // inner one in a single loop run, and second would already be 1 at the first check.
  CorvaneTestRunPendingTasks();  // The first frame.
  FlutterEngine* engine = controller.GetEngine();
  int first = 0;
  int second = 0;
  engine->SetNextFrameCallback([engine, &first, &second] {
    ++first;
    // Were the slot cleared after the call instead of before it, this new callable would be lost
    // and second would end at 0.
    engine->SetNextFrameCallback([&second] { ++second; });
  });
  controller.ForceRedraw();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  controller.ForceRedraw();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(FlutterViewControllerTest, RefusedControllerKeepsEngineAndHasNoView) {
  ASSERT_TRUE(bundle_.ok());
  FlutterDesktopEngineRef engine = nullptr;
  {
    CorvaneTestRefuseNextViewController(true);
    // Capturing starts before construction because the constructor itself writes the message.
    testing::internal::CaptureStderr();
    FlutterViewController controller(10, 10,
                                     EngineProject(bundle_.directory()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create view controller.\n");
    // Switched off before the first ASSERT that could leave the test, so the refusal cannot carry
    // over to a later one.
    CorvaneTestRefuseNextViewController(false);
    EXPECT_EQ(controller.GetView(), nullptr);
    ASSERT_NE(controller.GetEngine(), nullptr);
    // The raw handle is kept for the checks after the scope, when the wrappers are gone.
    engine = CorvaneTestGetLatestEngine();
    EXPECT_NE(controller.GetEngine()->GetPluginRegistrar("Plugin"), nullptr);
    EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, WM_USER, 0, 0));
  }
  // Neither the controller nor the engine wrapper ended the engine.
  ASSERT_TRUE(CorvaneTestIsEngineAlive(engine));
  // Destroy returns true only for an engine that no view controller took over, so this both shows
  // that the refused engine stayed unowned and frees it.
  EXPECT_TRUE(FlutterDesktopEngineDestroy(engine));
}

TEST_F(FlutterViewControllerTest, TopLevelMessagesGoToTheEngine) {
  ASSERT_TRUE(bundle_.ok());
  FlutterViewController controller(10, 10, EngineProject(bundle_.directory()));
  EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, WM_USER + 3, 0, 0));
  CorvaneTestSetConsumedTopLevelMessage(true, WM_USER + 3, 77);
  std::optional<LRESULT> answer =
      controller.HandleTopLevelWindowProc(nullptr, WM_USER + 3, 0, 0);
  // Reset ahead of the ASSERT, which may return early, so that later tests do not see the message
  // consumed.
  CorvaneTestSetConsumedTopLevelMessage(false, 0, 0);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 77);
}

// The plugin side of the shell: registrars looked up after the hand-over,
// plugins destroyed with the engine while their view still exists.
TEST_F(FlutterViewControllerTest, RegistrarsAndPluginsEndWithTheController) {
  ASSERT_TRUE(bundle_.ok());
  class ViewCheckingPlugin : public Plugin {
   public:
    // The registrar is not owned. It owns this plugin and so is still there when the destructor
    // asks it for the view.
    ViewCheckingPlugin(PluginRegistrarWindows* registrar, int* destroyed)
        : registrar_(registrar), destroyed_(destroyed) {}
    ~ViewCheckingPlugin() override {
      ++*destroyed_;
      EXPECT_TRUE(IsWindow(registrar_->GetView()->GetWindowHandle()));
    }

   private:
    PluginRegistrarWindows* registrar_;
    int* destroyed_;
  };

  // Declared outside the controller's scope because the plugin's destructor still writes to it
  // while the controller is being destroyed.
  int destroyed = 0;
  FlutterDesktopEngineRef engine = nullptr;
  {
    FlutterViewController controller(10, 10,
                                     EngineProject(bundle_.directory()));
    engine = CorvaneTestGetLatestEngine();
    FlutterDesktopPluginRegistrarRef handle =
        controller.GetEngine()->GetPluginRegistrar("ViewCheckingPlugin");
    ASSERT_NE(handle, nullptr);
    // Going through the manager matters: it ties the wrapper to the handle's destruction, which is
    // how ending the engine reaches the plugin.
    PluginRegistrarWindows* registrar =
        RegistrarManager::Instance()->GetRegistrar(handle);
    ASSERT_NE(registrar->GetView(), nullptr);
    EXPECT_EQ(registrar->GetView()->GetWindowHandle(),
              controller.GetView()->GetWindowHandle());
    registrar->AdoptPlugin(
        std::make_unique<ViewCheckingPlugin>(registrar, &destroyed));
    // Only the explicit GetPluginRegistrar call counts as a lookup; wrapping the handle and asking
    // for the view must not add another.
    EXPECT_EQ(CorvaneTestGetRegistrarLookupCount(engine), 1);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(CorvaneTestIsEngineAlive(engine));
}

}  // namespace
}  // namespace flutter

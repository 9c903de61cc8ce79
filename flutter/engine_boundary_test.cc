// Every callback the engine calls into stops an exception at the boundary
// with one line on standard error, and the engine goes on calling it.
#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/flutter_view_controller.h"
#include "flutter/texture_registrar_impl.h"
#include "standins/engine/test_bundle_windows.h"
#include "standins/engine/test_control.h"

namespace flutter {
namespace {

using corvane_test::AppSend;
using corvane_test::TestBundle;

// The body of every callback under test: throws on its first call only.
struct Callee {
  int calls = 0;
  void operator()() {
    // Counted before it throws, so the failed call is included and the second call returns
    // normally. The text reappears in the expected error line.
    if (++calls == 1) throw std::runtime_error("test failure 1");
  }
};

// One engine with a view, the side the engine calls into.
struct Host {
  // Members are initialised in declaration order: the controller creates its engine first, so the
  // latest engine is this one, and the texture handle exists before the registrar that wraps it.
  explicit Host(const TestBundle& bundle)
      : controller(10, 10, EngineProject(bundle.directory())),
        engine(CorvaneTestGetLatestEngine()),
        texture_handle(FlutterDesktopRegistrarGetTextureRegistrar(
            controller.GetEngine()->GetPluginRegistrar("Boundary"))),
        textures(texture_handle) {
    CorvaneTestRunPendingTasks();  // The first frame.
  }

  BinaryMessenger* messenger() {
    return controller.GetEngine()->GetMessenger();
  }

  // Declared first: the sources outlive the engine that calls them.
  FlutterDesktopPixelBuffer pixels = {};
  // Both descriptors, like the sources, are destroyed after the controller, since members go in
  // reverse order; the texture callbacks return their addresses.
  FlutterDesktopGpuSurfaceDescriptor surface = {};
  // Held by pointer so that a registered source keeps its address when a later push_back makes the
  // vector grow.
  std::vector<std::unique_ptr<TextureSource>> sources;
  FlutterViewController controller;
  FlutterDesktopEngineRef engine;
  FlutterDesktopTextureRegistrarRef texture_handle;
  TextureRegistrarImpl textures;
  int64_t texture_id = -1;
};

// Each row wires the callee into one kind of callback (Install) and makes
// the engine call it once (Fire).
struct Row {
  // Has to equal the name the code under test passes to RunAtEngineBoundary, because the expected
  // error line is built from it.
  const char* where;
  std::function<void(Host&, Callee*)> install;
  std::function<void(Host&, Callee*)> fire;
};

// For callbacks that are used up by one run: Fire has to set them anew each time, so there is
// nothing to install beforehand.
void Nothing(Host&, Callee*) {}

const Row kRows[] = {
    {"a channel handler",
     [](Host& host, Callee* callee) {
       // Installed once and fired twice, so the second message proves that the handler is still
       // registered after it threw.
       host.messenger()->SetChannelHandler(
           "boundary",
           [callee](const uint8_t*, size_t, ReplyCallback) { (*callee)(); });
     },
     [](Host& host, Callee*) {
       ASSERT_TRUE(AppSend(host.engine, "boundary", {1}, nullptr));
       CorvaneTestRunPendingTasks();
     }},
    {"a reply callback",
     [](Host& host, Callee*) {
       const CorvaneAppHostApi* app = CorvaneTestGetAppHostApi(host.engine);
       app->set_message_handler(
           app->host, "boundary",
           [](const char*, const uint8_t* data, size_t size,
              CorvaneAppResponse* response, void* user_data) {
             // A lambda has to capture nothing to become a C function pointer, so the function
             // table travels as user data. Echoing the message back is what makes the engine run
             // the reply callback.
             auto* app = static_cast<const CorvaneAppHostApi*>(user_data);
             app->respond(app->host, response, data, size);
           },
           const_cast<CorvaneAppHostApi*>(app));
     },
     [](Host& host, Callee* callee) {
       const uint8_t message[] = {1};
       host.messenger()->Send(
           "boundary", message, sizeof(message),
           [callee](const uint8_t*, size_t) { (*callee)(); });
       CorvaneTestRunPendingTasks();
     }},
    {"a next-frame callback", Nothing,
     [](Host& host, Callee* callee) {
       host.controller.GetEngine()->SetNextFrameCallback(
           [callee] { (*callee)(); });
       // The callback waits for a frame, so one is requested here.
       host.controller.ForceRedraw();
       CorvaneTestRunPendingTasks();
     }},
    {"a pixel buffer texture",
     [](Host& host, Callee* callee) {
       host.sources.push_back(std::make_unique<TextureSource>(
           PixelBufferSource([&host, callee](size_t, size_t) {
             (*callee)();
             // Reached from the second call on; the first one leaves by the exception.
             return &host.pixels;
           })));
       host.texture_id =
           host.textures.RegisterExternalTexture(host.sources.back().get());
       ASSERT_GT(host.texture_id, 0);
     },
     [](Host& host, Callee* callee) {
       const void* frame = CorvaneTestFetchTextureFrame(host.texture_handle,
                                                        host.texture_id, 4, 4);
       // After the first fetch calls is 1 and the engine must get no frame; after the second it is
       // 2 and the very address returned above must arrive.
       EXPECT_EQ(frame, callee->calls == 1 ? nullptr : &host.pixels);
     }},
    {"a GPU surface texture",
     [](Host& host, Callee* callee) {
       host.sources.push_back(std::make_unique<TextureSource>(
           GpuSurfaceSource(1, [&host, callee](size_t, size_t) {
             (*callee)();
             return &host.surface;
           })));
       host.texture_id =
           host.textures.RegisterExternalTexture(host.sources.back().get());
       ASSERT_GT(host.texture_id, 0);
     },
     [](Host& host, Callee* callee) {
       const void* frame = CorvaneTestFetchTextureFrame(host.texture_handle,
                                                        host.texture_id, 4, 4);
       EXPECT_EQ(frame, callee->calls == 1 ? nullptr : &host.surface);
     }},
    {"a texture unregistration callback", Nothing,
     [](Host& host, Callee* callee) {
       host.sources.push_back(std::make_unique<TextureSource>(PixelBufferSource(
           [](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
             return nullptr;
           })));
       // Each firing registers a new texture, because the previous one has already been
       // unregistered.
       int64_t id =
           host.textures.RegisterExternalTexture(host.sources.back().get());
       ASSERT_GT(id, 0);
       host.textures.UnregisterExternalTexture(id, [callee] { (*callee)(); });
       CorvaneTestRunPendingTasks();
     }},
};

TEST(EngineBoundaryTest, ExceptionIsStoppedWithOneLineAndTheNextCallWorks) {
  TestBundle bundle(L"engine_boundary_" +
                    std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(bundle.ok());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.where);
    Host host(bundle);
    Callee callee;
    row.install(host, &callee);
    // An ASSERT inside install returns only from that lambda, so the loop has to ask whether it
    // failed.
    if (testing::Test::HasFatalFailure()) return;

    testing::internal::CaptureStderr();
    row.fire(host, &callee);
    // The whole output is compared, so an extra line fails too. For the first row it is "Unhandled
    // exception in a channel handler: test failure 1" and a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Unhandled exception in ") + row.where +
                  ": test failure 1\n");
    EXPECT_EQ(callee.calls, 1);

    testing::internal::CaptureStderr();
    row.fire(host, &callee);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(callee.calls, 2) << "not called again after the exception";
  }
}

}  // namespace
}  // namespace flutter

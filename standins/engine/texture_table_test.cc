/*
 * Tests external textures through the public Flutter functions on a bare engine. Test control
 * functions fetch frames in place of a renderer and run posted tasks in place of a host's message
 * loop. The fake sources return the object given as their user data, so comparing addresses shows
 * which record was used.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/flutter_windows.h"
#include "standins/engine/test_control.h"

namespace {

const FlutterDesktopPixelBuffer* FakePixels(size_t width, size_t height,
                                            void* user_data) {
  auto* buffer = static_cast<FlutterDesktopPixelBuffer*>(user_data);
  // Stores the requested size in the buffer, so a test can see that width and height arrived
  // unswapped.
  buffer->width = width;
  buffer->height = height;
  return buffer;
}

const FlutterDesktopGpuSurfaceDescriptor* FakeSurface(size_t width,
                                                      size_t height,
                                                      void* user_data) {
  // Leaves the size unused: the returned address alone shows that the GPU callback was reached
  // with its own user data.
  return static_cast<FlutterDesktopGpuSurfaceDescriptor*>(user_data);
}

class TextureTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    textures_ = FlutterDesktopRegistrarGetTextureRegistrar(
        FlutterDesktopEngineGetPluginRegistrar(engine_, "Textures"));
  }
  void TearDown() override {
    // A test that destroys the engine itself sets engine_ to null, which makes this a no-op.
    if (engine_) FlutterDesktopEngineDestroy(engine_);
  }

  FlutterDesktopTextureInfo PixelInfo(FlutterDesktopPixelBuffer* buffer) {
    FlutterDesktopTextureInfo info;
    // Zeroing the whole record first leaves no field unset when it is copied byte by byte.
    std::memset(&info, 0, sizeof(info));
    info.type = kFlutterDesktopPixelBufferTexture;
    info.pixel_buffer_config.callback = &FakePixels;
    info.pixel_buffer_config.user_data = buffer;
    return info;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopTextureRegistrarRef textures_ = nullptr;
};

TEST_F(TextureTableTest, IdsCountFromOneAndFramesReachTheSource) {
  FlutterDesktopPixelBuffer buffer = {};
  FlutterDesktopTextureInfo info = PixelInfo(&buffer);
  EXPECT_EQ(
      FlutterDesktopTextureRegistrarRegisterExternalTexture(textures_, &info),
      1);
  FlutterDesktopGpuSurfaceDescriptor surface = {};
  FlutterDesktopTextureInfo gpu;
  std::memset(&gpu, 0, sizeof(gpu));
  gpu.type = kFlutterDesktopGpuSurfaceTexture;
  // Register compares this with the size of the config struct and refuses the record if they
  // differ.
  gpu.gpu_surface_config.struct_size = sizeof(gpu.gpu_surface_config);
  gpu.gpu_surface_config.callback = &FakeSurface;
  gpu.gpu_surface_config.user_data = &surface;
  EXPECT_EQ(
      FlutterDesktopTextureRegistrarRegisterExternalTexture(textures_, &gpu),
      2);

  EXPECT_EQ(CorvaneTestFetchTextureFrame(textures_, 1, 8, 6), &buffer);
  EXPECT_EQ(buffer.width, 8u);
  EXPECT_EQ(buffer.height, 6u);
  EXPECT_EQ(CorvaneTestFetchTextureFrame(textures_, 2, 1, 1), &surface);
  // Id 3 was not handed out, so the lookup fails and no source is called.
  EXPECT_EQ(CorvaneTestFetchTextureFrame(textures_, 3, 1, 1), nullptr);

  EXPECT_TRUE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures_, 1));
  EXPECT_FALSE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures_, 3));
}

TEST_F(TextureTableTest, RecordsOfUnknownKindAreRefused) {
  FlutterDesktopTextureInfo unknown;
  std::memset(&unknown, 0, sizeof(unknown));
  // Fits neither known type, so Register looks at no callback and refuses.
  unknown.type = 2;
  FlutterDesktopTextureInfo short_gpu;
  std::memset(&short_gpu, 0, sizeof(short_gpu));
  short_gpu.type = kFlutterDesktopGpuSurfaceTexture;
  // The callback is present here, so the wrong size alone must cause the refusal.
  short_gpu.gpu_surface_config.struct_size = 24;
  short_gpu.gpu_surface_config.callback = &FakeSurface;
  for (const FlutterDesktopTextureInfo* info :
       {static_cast<const FlutterDesktopTextureInfo*>(nullptr),
        static_cast<const FlutterDesktopTextureInfo*>(&unknown),
        static_cast<const FlutterDesktopTextureInfo*>(&short_gpu)}) {
    // Captured anew for each record, so every refusal has to write its own message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        FlutterDesktopTextureRegistrarRegisterExternalTexture(textures_, info),
        -1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(TextureTableTest, UnregisterCompletesLaterFromTheLoopOnce) {
  FlutterDesktopPixelBuffer buffer = {};
  FlutterDesktopTextureInfo info = PixelInfo(&buffer);
  int64_t id =
      FlutterDesktopTextureRegistrarRegisterExternalTexture(textures_, &info);
  int calls = 0;
  auto done = [](void* user_data) { ++*static_cast<int*>(user_data); };
  EXPECT_TRUE(FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      textures_, id, done, &calls));
  // An unknown id still completes, so the caller's callback is never lost.
  EXPECT_FALSE(FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      textures_, id, done, &calls));
  // Both completions are still queued, although the record itself is already gone.
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures_, id));
  // Two tasks were posted. The first runs both completions and the second finds the queue empty,
  // so calls becomes 2 and not more.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 2);
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 2);
}

TEST_F(TextureTableTest, PendingCompletionsRunBeforeRegistrarsGo) {
  // Static because the handlers below are plain function pointers and their lambdas can capture
  // nothing.
  static std::vector<int>* events;
  std::vector<int> order;
  events = &order;
  FlutterDesktopPluginRegistrarSetDestructionHandler(
      FlutterDesktopEngineGetPluginRegistrar(engine_, "Textures"),
      [](FlutterDesktopPluginRegistrarRef) { events->push_back(2); });
  // Id 5 was not registered, yet its completion is queued all the same. No task is run before the
  // engine is destroyed.
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      textures_, 5, [](void*) { events->push_back(1); }, nullptr);
  FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  // 1 is the completion and 2 the registrar's handler, so shutdown itself must have run the queue
  // first.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace

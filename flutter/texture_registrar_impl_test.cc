/*
 * Checks TextureRegistrarImpl against a test engine. The record it registers is read back as raw
 * words, and a frame is then fetched to show that the trampoline reaches the source. Other cases
 * cover a null source, frame notices and the timing of completion, which arrives only when
 * CorvaneTestRunPendingTasks runs.
 */
#include "flutter/texture_registrar_impl.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "standins/engine/test_control.h"

namespace flutter {
namespace {

// Reads eight raw bytes, padding included; memcpy avoids alignment and aliasing trouble. The
// offset may be at most sizeof(info) - 8. The values expected below rest on 64-bit pointers and
// little-endian order.
uint64_t Word(const FlutterDesktopTextureInfo& info, size_t offset) {
  uint64_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(&info) + offset,
              sizeof(word));
  return word;
}

uint64_t Address(const void* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

class TextureRegistrarImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    handle_ = FlutterDesktopRegistrarGetTextureRegistrar(
        FlutterDesktopEngineGetPluginRegistrar(engine_, "Textures"));
    registrar_ = std::make_unique<TextureRegistrarImpl>(handle_);
  }
  // The registrar object is still alive here and goes with the fixture later, which works because
  // its destructor makes no engine call.
  void TearDown() override { FlutterDesktopEngineDestroy(engine_); }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopTextureRegistrarRef handle_ = nullptr;
  std::unique_ptr<TextureRegistrarImpl> registrar_;
};

TEST_F(TextureRegistrarImplTest, PixelBufferRecordAsLaidOut) {
  FlutterDesktopPixelBuffer buffer = {};
  std::vector<std::pair<size_t, size_t>> asked;
  TextureSource source{
      PixelBufferSource([&buffer, &asked](size_t width, size_t height) {
        asked.emplace_back(width, height);
        return &buffer;
      })};
  int64_t id = registrar_->RegisterExternalTexture(&source);
  // A fresh engine per test makes the first id predictable.
  ASSERT_EQ(id, 1);
  FlutterDesktopTextureInfo info;
  ASSERT_TRUE(CorvaneTestGetTextureInfo(handle_, id, &info));
  EXPECT_EQ(Word(info, 0), 0u) << "type 0 and zero padding";
  EXPECT_NE(Word(info, 8), 0u) << "the pixel trampoline";
  EXPECT_EQ(Word(info, 16), Address(&source));
  // The pixel config ends after its callback and user_data, at byte 24; the rest of the record is
  // zero only because of the memset before registration.
  EXPECT_EQ(Word(info, 24), 0u);
  EXPECT_EQ(Word(info, 32), 0u);

  // The engine's call reaches the source through the trampoline.
  EXPECT_EQ(CorvaneTestFetchTextureFrame(handle_, id, 640, 480), &buffer);
  EXPECT_EQ(asked, (std::vector<std::pair<size_t, size_t>>{{640, 480}}));
}

TEST_F(TextureRegistrarImplTest, GpuSurfaceRecordAsLaidOut) {
  FlutterDesktopGpuSurfaceDescriptor descriptor = {};
  TextureSource source{GpuSurfaceSource(
      -5, [&descriptor](size_t, size_t) { return &descriptor; })};
  int64_t id = registrar_->RegisterExternalTexture(&source);
  ASSERT_GT(id, 0);
  FlutterDesktopTextureInfo info;
  ASSERT_TRUE(CorvaneTestGetTextureInfo(handle_, id, &info));
  EXPECT_EQ(Word(info, 0), 1u) << "type 1 and zero padding";
  // Eight bytes of struct_size, four of surface type, four of padding and two eight-byte pointers:
  // 8 + 4 + 4 + 8 + 8 = 32.
  EXPECT_EQ(Word(info, 8), 32u) << "record size";
  // As a 32-bit two's complement number, -5 is 0xfffffffb and fills the low half of the word. A
  // value widened with its sign would show ffffffff in the high half too.
  EXPECT_EQ(Word(info, 16), 0x00000000fffffffbu)
      << "surface type, then four zero bytes";
  EXPECT_NE(Word(info, 24), 0u) << "the surface trampoline";
  EXPECT_EQ(Word(info, 32), Address(&source));
  EXPECT_EQ(CorvaneTestFetchTextureFrame(handle_, id, 1, 1), &descriptor);
}

TEST_F(TextureRegistrarImplTest, NullSourceIsRefusedWithMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(registrar_->RegisterExternalTexture(nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Attempting to register unknown texture variant.\n");
}

TEST_F(TextureRegistrarImplTest, FrameAvailabilityAndUnregistering) {
  TextureSource source{
      PixelBufferSource([](size_t, size_t) -> const FlutterDesktopPixelBuffer* {
        return nullptr;
      })};
  int64_t id = registrar_->RegisterExternalTexture(&source);
  EXPECT_TRUE(registrar_->MarkExternalTextureFrameAvailable(id));
  EXPECT_FALSE(registrar_->MarkExternalTextureFrameAvailable(id + 1));

  int done = 0;
  registrar_->UnregisterExternalTexture(id, [&done] { ++done; });
  EXPECT_EQ(done, 0) << "ran before the engine reported completion";
  // The id stops being known at once, although the completion is still pending.
  EXPECT_FALSE(registrar_->MarkExternalTextureFrameAvailable(id));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(done, 1);
  // A second run shows that the callable is not queued again; its holder was deleted after the
  // first call.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(done, 1);

  // Always true, whatever the engine says.
  EXPECT_TRUE(registrar_->UnregisterExternalTexture(id));
  EXPECT_TRUE(registrar_->UnregisterExternalTexture(12345));
}

}  // namespace
}  // namespace flutter

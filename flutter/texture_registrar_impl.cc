/*
 * Describes a TextureSource to the engine as a C record and routes the engine's later calls back
 * to that source. Registration picks a trampoline by variant index and stores the source's own
 * address as user_data, so a frame request goes from engine to trampoline to the source's
 * callback. No table of textures is kept here; ids and lifetimes are tracked by the engine and the
 * caller. Unregistering with a callable passes a heap-held copy to the engine, and the completion
 * trampoline takes it back.
 */
#include "flutter/texture_registrar_impl.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "flutter/engine_boundary.h"

namespace flutter {
namespace {

// The engine's callbacks; |user_data| is the registered TextureSource.
const FlutterDesktopPixelBuffer* PixelTrampoline(size_t width, size_t height,
                                                 void* user_data) {
  // Declared outside the lambda so that there is a defined result, null, if the lambda ends before
  // the assignment.
  const FlutterDesktopPixelBuffer* buffer = nullptr;
  RunAtEngineBoundary("a pixel buffer texture", [&] {
    auto* source = static_cast<TextureSource*>(user_data);
    buffer =
        std::get<PixelBufferSource>(*source).CopyPixelBuffer(width, height);
  });
  return buffer;
}

const FlutterDesktopGpuSurfaceDescriptor* SurfaceTrampoline(size_t width,
                                                            size_t height,
                                                            void* user_data) {
  const FlutterDesktopGpuSurfaceDescriptor* descriptor = nullptr;
  RunAtEngineBoundary("a GPU surface texture", [&] {
    auto* source = static_cast<TextureSource*>(user_data);
    descriptor =
        std::get<GpuSurfaceSource>(*source).ObtainDescriptor(width, height);
  });
  return descriptor;
}

// |user_data| is the heap holder of the completion callable; runs it once
// and destroys it.
void CompletionTrampoline(void* user_data) {
  // Takes ownership before the call, so the holder is freed however the callable ends.
  std::unique_ptr<std::function<void()>> done(
      static_cast<std::function<void()>*>(user_data));
  RunAtEngineBoundary("a texture unregistration callback", [&] { (*done)(); });
}

}  // namespace

TextureRegistrarImpl::TextureRegistrarImpl(
    FlutterDesktopTextureRegistrarRef texture_registrar)
    : texture_registrar_(texture_registrar) {}

TextureRegistrarImpl::~TextureRegistrarImpl() = default;

int64_t TextureRegistrarImpl::RegisterExternalTexture(TextureSource* source) {
  FlutterDesktopTextureInfo info;
  // Clears padding as well as fields, so whatever the chosen branch leaves unset reaches the
  // engine as zero.
  std::memset(&info, 0, sizeof(info));
  // Testing the index first means the std::get below cannot throw. A valueless variant has index
  // variant_npos, matches neither branch and ends at -1 like a null source.
  if (source != nullptr && source->index() == 0) {
    info.type = kFlutterDesktopPixelBufferTexture;
    info.pixel_buffer_config.callback = &PixelTrampoline;
    info.pixel_buffer_config.user_data = source;
  } else if (source != nullptr && source->index() == 1) {
    info.type = kFlutterDesktopGpuSurfaceTexture;
    // The size of the surface config alone, not of the whole info record.
    info.gpu_surface_config.struct_size =
        sizeof(FlutterDesktopGpuSurfaceTextureConfig);
    info.gpu_surface_config.surface_type =
        std::get<GpuSurfaceSource>(*source).surface_type();
    info.gpu_surface_config.callback = &SurfaceTrampoline;
    info.gpu_surface_config.user_data = source;
  } else {
    std::cerr << "Attempting to register unknown texture variant." << std::endl;
    return -1;
  }
  return FlutterDesktopTextureRegistrarRegisterExternalTexture(
      texture_registrar_, &info);
}

bool TextureRegistrarImpl::MarkExternalTextureFrameAvailable(
    int64_t texture_id) {
  return FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      texture_registrar_, texture_id);
}

bool TextureRegistrarImpl::UnregisterExternalTexture(int64_t texture_id) {
  UnregisterExternalTexture(texture_id, nullptr);
  return true;
}

void TextureRegistrarImpl::UnregisterExternalTexture(
    int64_t texture_id, std::function<void()> done) {
  // Calling an empty std::function would throw, so the engine is given no callback at all.
  if (!done) {
    FlutterDesktopTextureRegistrarUnregisterExternalTexture(
        texture_registrar_, texture_id, nullptr, nullptr);
    return;
  }
  auto holder = std::make_unique<std::function<void()>>(std::move(done));
  // release() hands the holder over with the call; from here on only CompletionTrampoline may
  // delete it.
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      texture_registrar_, texture_id, &CompletionTrampoline, holder.release());
}

}  // namespace flutter

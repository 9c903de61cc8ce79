#ifndef FLUTTER_TEXTURE_REGISTRAR_H_
#define FLUTTER_TEXTURE_REGISTRAR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

#include "flutter/flutter_windows.h"

namespace flutter {

// A texture that hands the engine pixel buffers. The buffer returned for
// (width, height) belongs to the source and must stay valid until the next
// call.
class PixelBufferSource {
 public:
  using CopyBufferCallback = std::function<const FlutterDesktopPixelBuffer*(
      size_t width, size_t height)>;

  explicit PixelBufferSource(CopyBufferCallback copy_buffer)
      : copy_buffer_(std::move(copy_buffer)) {}

  const FlutterDesktopPixelBuffer* CopyPixelBuffer(size_t width,
                                                   size_t height) const {
    return copy_buffer_(width, height);
  }

 private:
  CopyBufferCallback copy_buffer_;
};

// A texture that hands the engine GPU surfaces of |surface_type| (passed
// through to the engine). The descriptor belongs to the source.
class GpuSurfaceSource {
 public:
  using ObtainDescriptorCallback =
      std::function<const FlutterDesktopGpuSurfaceDescriptor*(size_t width,
                                                              size_t height)>;

  GpuSurfaceSource(int32_t surface_type,
                   ObtainDescriptorCallback obtain_descriptor)
      : surface_type_(surface_type),
        obtain_descriptor_(std::move(obtain_descriptor)) {}

  int32_t surface_type() const { return surface_type_; }
  const FlutterDesktopGpuSurfaceDescriptor* ObtainDescriptor(
      size_t width, size_t height) const {
    return obtain_descriptor_(width, height);
  }

 private:
  int32_t surface_type_;
  ObtainDescriptorCallback obtain_descriptor_;
};

// Kind index 0: pixel buffer; 1: GPU surface. A registered source must stay
// alive, at the same address, until it is unregistered: the engine calls
// back with its address.
using TextureSource = std::variant<PixelBufferSource, GpuSurfaceSource>;

// Registers native textures with the engine. Main thread only.
class TextureRegistrar {
 public:
  virtual ~TextureRegistrar() = default;

  // Returns the texture id, or -1 when the source is null or of no known
  // kind, or the engine refuses it.
  virtual int64_t RegisterExternalTexture(TextureSource* source) = 0;

  // Tells the engine a new frame is ready; false if the id is unknown.
  virtual bool MarkExternalTextureFrameAvailable(int64_t texture_id) = 0;

  // Unregisters without waiting for completion; always returns true.
  virtual bool UnregisterExternalTexture(int64_t texture_id) = 0;

  // Unregisters; a non-empty |done| runs once, when the engine reports the
  // texture gone (the source may be destroyed from then on).
  virtual void UnregisterExternalTexture(int64_t texture_id,
                                         std::function<void()> done) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_TEXTURE_REGISTRAR_H_

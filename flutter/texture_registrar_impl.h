/*
 * Declares the TextureRegistrar that forwards to the engine through a single handle. It holds no
 * other state, so it neither knows which textures are registered nor keeps their sources alive.
 */
#ifndef FLUTTER_TEXTURE_REGISTRAR_IMPL_H_
#define FLUTTER_TEXTURE_REGISTRAR_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "flutter/flutter_windows.h"
#include "flutter/texture_registrar.h"

namespace flutter {

// TextureRegistrar over the engine's texture registrar handle (not owned).
class TextureRegistrarImpl : public TextureRegistrar {
 public:
  explicit TextureRegistrarImpl(
      FlutterDesktopTextureRegistrarRef texture_registrar);
  ~TextureRegistrarImpl() override;

  TextureRegistrarImpl(const TextureRegistrarImpl&) = delete;
  TextureRegistrarImpl& operator=(const TextureRegistrarImpl&) = delete;

  int64_t RegisterExternalTexture(TextureSource* source) override;
  bool MarkExternalTextureFrameAvailable(int64_t texture_id) override;
  bool UnregisterExternalTexture(int64_t texture_id) override;
  void UnregisterExternalTexture(int64_t texture_id,
                                 std::function<void()> done) override;

 private:
  // Has to stay valid while the methods are in use, since they pass it straight to the engine; the
  // destructor does not touch it.
  FlutterDesktopTextureRegistrarRef texture_registrar_;
};

}  // namespace flutter

#endif  // FLUTTER_TEXTURE_REGISTRAR_IMPL_H_

#ifndef FLUTTER_PLUGIN_REGISTRAR_H_
#define FLUTTER_PLUGIN_REGISTRAR_H_

#include <memory>
#include <set>

#include "flutter/binary_messenger.h"
#include "flutter/binary_messenger_impl.h"
#include "flutter/flutter_windows.h"
#include "flutter/plugin.h"
#include "flutter/texture_registrar.h"
#include "flutter/texture_registrar_impl.h"

namespace flutter {

// A plugin's access to the engine through one registrar handle (not owned):
// a messenger and a texture registrar over the registrar's own, and the
// plugins it owns. Main thread only.
//
// Destruction order: the plugins, then the messenger (with its channel
// handlers), then the texture registrar; a plugin's destructor may still
// use both.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* GetMessenger() { return messenger_.get(); }
  TextureRegistrar* GetTextureRegistrar() { return texture_registrar_.get(); }

  // Takes sole ownership of |plugin|; each plugin is adopted once.
  void AdoptPlugin(std::unique_ptr<Plugin> plugin);

  // Destroys every owned plugin.
  void DestroyPlugins();

  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  std::unique_ptr<TextureRegistrarImpl> texture_registrar_;
  // Ordered by object address.
  std::set<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace flutter

#endif  // FLUTTER_PLUGIN_REGISTRAR_H_

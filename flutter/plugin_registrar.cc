#include "flutter/plugin_registrar.h"

#include <utility>

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar) {
  messenger_ = std::make_unique<BinaryMessengerImpl>(
      FlutterDesktopPluginRegistrarGetMessenger(registrar_));
  texture_registrar_ = std::make_unique<TextureRegistrarImpl>(
      FlutterDesktopRegistrarGetTextureRegistrar(registrar_));
}

PluginRegistrar::~PluginRegistrar() {
  DestroyPlugins();
  messenger_.reset();
  texture_registrar_.reset();
}

void PluginRegistrar::AdoptPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

void PluginRegistrar::DestroyPlugins() {
  // Emptied before the plugins go, so a plugin's destructor never sees a
  // half-destroyed set.
  std::set<std::unique_ptr<Plugin>> plugins;
  plugins.swap(plugins_);
  plugins.clear();
}

}  // namespace flutter

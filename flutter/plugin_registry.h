#ifndef FLUTTER_PLUGIN_REGISTRY_H_
#define FLUTTER_PLUGIN_REGISTRY_H_

#include <string>

#include "flutter/flutter_windows.h"

namespace flutter {

// Gives out the engine's registrar handle for a plugin name.
class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;

  // The registrar for |plugin_name| (UTF-8), or null.
  virtual FlutterDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_PLUGIN_REGISTRY_H_

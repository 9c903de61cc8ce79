#ifndef FLUTTER_REGISTRAR_MANAGER_H_
#define FLUTTER_REGISTRAR_MANAGER_H_

#include <map>
#include <memory>

#include "flutter/flutter_windows.h"
#include "flutter/plugin_registrar_windows.h"

namespace flutter {

// Turns each engine registrar handle into exactly one PluginRegistrarWindows
// and destroys it (with its plugins) when the engine reports that it
// destroyed the registrar. One process-wide instance, created on first use
// and never destroyed. GetRegistrar and OnRegistrarDestroyed belong to the
// main thread.
class RegistrarManager {
 public:
  // Safe against concurrent first calls.
  static RegistrarManager* Instance();

  RegistrarManager(const RegistrarManager&) = delete;
  RegistrarManager& operator=(const RegistrarManager&) = delete;

  // The registrar for |registrar|, created on the first request. Every call
  // (re)registers OnRegistrarDestroyed as the engine's destruction handler.
  // While the handle's registrar is being destroyed (from its plugins'
  // destructors), the call returns that registrar and creates nothing.
  PluginRegistrarWindows* GetRegistrar(
      FlutterDesktopPluginRegistrarRef registrar);

  // The engine's destruction handler: destroys the handle's registrar, if
  // there is one.
  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

 private:
  RegistrarManager() = default;

  std::map<FlutterDesktopPluginRegistrarRef,
           std::unique_ptr<PluginRegistrarWindows>>
      registrars_;
  // The registrar being destroyed for each handle, while it goes.
  std::map<FlutterDesktopPluginRegistrarRef, PluginRegistrarWindows*> dying_;
};

}  // namespace flutter

#endif  // FLUTTER_REGISTRAR_MANAGER_H_

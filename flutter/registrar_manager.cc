#include "flutter/registrar_manager.h"

#include <utility>

#include "flutter/engine_boundary.h"

namespace flutter {

RegistrarManager* RegistrarManager::Instance() {
  static RegistrarManager* instance = new RegistrarManager();
  return instance;
}

PluginRegistrarWindows* RegistrarManager::GetRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  auto it = registrars_.find(registrar);
  if (it == registrars_.end()) {
    it = registrars_
             .emplace(registrar,
                      std::make_unique<PluginRegistrarWindows>(registrar))
             .first;
  }
  FlutterDesktopPluginRegistrarSetDestructionHandler(registrar,
                                                     &OnRegistrarDestroyed);
  return it->second.get();
}

void RegistrarManager::OnRegistrarDestroyed(
    FlutterDesktopPluginRegistrarRef registrar) {
  RunAtEngineBoundary("a plugin registrar's destruction", [registrar] {
    std::map<FlutterDesktopPluginRegistrarRef,
             std::unique_ptr<PluginRegistrarWindows>>& registrars =
        Instance()->registrars_;
    auto it = registrars.find(registrar);
    if (it == registrars.end()) return;
    // Out of the map before it goes, so plugin destructors may use the
    // manager.
    std::unique_ptr<PluginRegistrarWindows> doomed = std::move(it->second);
    registrars.erase(it);
  });
}

}  // namespace flutter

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
  // A plugin's destructor asking for its own registrar gets the one that is
  // going; a new one would wrap the dying handle and outlive it.
  auto dying = dying_.find(registrar);
  if (dying != dying_.end()) return dying->second;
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
    // manager; while it goes, GetRegistrar answers with it for its handle.
    std::unique_ptr<PluginRegistrarWindows> doomed = std::move(it->second);
    registrars.erase(it);
    std::map<FlutterDesktopPluginRegistrarRef, PluginRegistrarWindows*>& dying =
        Instance()->dying_;
    auto marked = dying.emplace(registrar, doomed.get()).first;
    doomed.reset();
    dying.erase(marked);
  });
}

}  // namespace flutter

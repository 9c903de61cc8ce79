#include "firebase_core_bridge/firebase_core_plugin_c_api.h"

#include "firebase_app/app.h"
#include "firebase_app/log.h"
#include "firebase_core_bridge/firebase_core_plugin.h"
#include "firebase_core_bridge/firebase_plugin_registry.h"
#include "flutter/registrar_manager.h"

namespace {

// The bridge's entry in the app core's library registry (and so in the user
// agent).
constexpr char kLibraryName[] = "flutter-fire-core";
constexpr char kLibraryVersion[] = "4.14.0";

}  // namespace

// Both entry points live in this one file: the executable links the bridge
// from a static library and keeps only the objects it references, and the
// registrant references the first, never the second.

void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  firebase_core_windows::FirebaseCorePlugin::RegisterWithRegistrar(
      flutter::RegistrarManager::Instance()->GetRegistrar(registrar));
  firebase::App::RegisterLibrary(kLibraryName, kLibraryVersion, nullptr);
}

void RegisterFlutterFirebasePlugin(const std::string& name,
                                   FlutterFirebasePlugin* plugin) {
  // Every later description of an app would call into it.
  if (plugin == nullptr) {
    firebase::LogError(
        "RegisterFlutterFirebasePlugin: no plugin given for \"%s\"; not "
        "registered.",
        name.c_str());
    return;
  }
  firebase_core_windows::FirebasePluginRegistry()[name] = plugin;
}

#ifndef FIREBASE_CORE_BRIDGE_FIREBASE_PLUGIN_REGISTRY_H_
#define FIREBASE_CORE_BRIDGE_FIREBASE_PLUGIN_REGISTRY_H_

#include <string>
#include <unordered_map>

#include "firebase_core_bridge/flutter_firebase_plugin.h"

namespace firebase_core_windows {

// Registration name -> plugin (not owned). Its iteration order carries no
// meaning.
using FirebasePluginMap =
    std::unordered_map<std::string, FlutterFirebasePlugin*>;

// The process-wide plugin registry, created on first use (safe against
// concurrent first use) and destroyed at exit. It has no lock: it is used on
// the thread that registers plugins and serves the host-API channels only.
// Product code adds entries only through RegisterFlutterFirebasePlugin and
// never removes any.
FirebasePluginMap& FirebasePluginRegistry();

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_FIREBASE_PLUGIN_REGISTRY_H_

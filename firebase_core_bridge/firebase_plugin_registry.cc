/*
 * Holds the process's one plugin map as a function-local static object.
 */
#include "firebase_core_bridge/firebase_plugin_registry.h"

namespace firebase_core_windows {

FirebasePluginMap& FirebasePluginRegistry() {
  static FirebasePluginMap registry;
  return registry;
}

}  // namespace firebase_core_windows

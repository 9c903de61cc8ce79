#ifndef FIREBASE_CORE_BRIDGE_FLUTTER_FIREBASE_PLUGIN_H_
#define FIREBASE_CORE_BRIDGE_FLUTTER_FIREBASE_PLUGIN_H_

#include "flutter/encodable_value.h"

namespace firebase {
class App;
}  // namespace firebase

// Implemented by other Firebase plugins, which enter themselves with
// RegisterFlutterFirebasePlugin so that the core bridge can ask them for
// their values per app and tell them when the core is initialised again.
//
// Plugin libraries built against this interface rely on its virtual slots:
// the three operations below, in this order, and nothing else. So there is
// no virtual destructor; the bridge never deletes a plugin (the registry
// holds plain pointers) and a plugin is not destroyed through this type.
class FlutterFirebasePlugin {
 public:
  // Belongs to the implementing plugins; the core bridge never calls it.
  virtual void ReservedForPlugins() = 0;

  // The plugin's values for |app|, sent to the Dart side under the plugin's
  // registration name with every description of the app.
  virtual flutter::EncodableValueMap PluginValuesForApp(
      const firebase::App& app) = 0;

  // Called on every initialisation of the core after the first one.
  virtual void OnCoreReinitialized() = 0;

 protected:
  FlutterFirebasePlugin() = default;
  ~FlutterFirebasePlugin() = default;
  FlutterFirebasePlugin(const FlutterFirebasePlugin&) = default;
  FlutterFirebasePlugin& operator=(const FlutterFirebasePlugin&) = default;
};

#endif  // FIREBASE_CORE_BRIDGE_FLUTTER_FIREBASE_PLUGIN_H_

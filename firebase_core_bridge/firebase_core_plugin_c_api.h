#ifndef FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_C_API_H_
#define FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_C_API_H_

// The entry points of the Firebase core bridge, exported by the executable
// (which also has an import library) so that plugin libraries loaded into
// the process can call them. They keep C++ linkage: their exported names are
// the toolchain's decorated names, which encode the parameter types.
//
// Both belong to the thread that registers the application's plugins, and
// must not be called while a host-API message is being handled.

#include <string>

#include "firebase_core_bridge/flutter_firebase_plugin.h"
#include "flutter/flutter_windows.h"

#if defined(_WIN32)
#if defined(FIREBASE_CORE_BRIDGE_IMPLEMENTATION)
#define FIREBASE_CORE_EXPORT __declspec(dllexport)
#else
#define FIREBASE_CORE_EXPORT __declspec(dllimport)
#endif
#else
#define FIREBASE_CORE_EXPORT __attribute__((visibility("default")))
#endif

// Registers the core bridge with the engine's plugin registrar |registrar|:
// creates the core plugin, serves the host-API channels with it on the
// registrar's messenger, hands it to the registrar, and registers the
// library "flutter-fire-core" version "4.14.0" with the app core. Registering
// again with the same registrar adds a second plugin whose handlers replace
// the first one's.
FIREBASE_CORE_EXPORT void FirebaseCorePluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

// Enters |plugin| (not owned) in the plugin registry under |name|, replacing
// the plugin of an earlier registration under that name. A null |plugin| is
// refused with an error line in the log, leaving the registry as it was.
// Entries are never removed: a plugin must stay alive, and its library
// loaded, until the process ends.
FIREBASE_CORE_EXPORT void RegisterFlutterFirebasePlugin(
    const std::string& name, FlutterFirebasePlugin* plugin);

#endif  // FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_C_API_H_

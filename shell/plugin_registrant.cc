/*
 * Hands each plugin's registration function the registrar that the registry gives for the plugin's
 * name, walking one fixed table from top to bottom. All but one of the functions are imported from
 * plugin libraries; the Firebase core one comes from its own header. Adding a plugin takes a
 * declaration and a table row.
 */
#include "shell/plugin_registrant.h"

#include "firebase_app/support/startup_trace.h"
#include "firebase_core_bridge/firebase_core_plugin_c_api.h"
#include "flutter/flutter_windows.h"

// The registration functions of the plugin libraries, imported at load time:
// a missing library stops the process at start.
extern "C" {
// C linkage keeps the names undecorated, so each declaration must spell the library's export
// exactly.
__declspec(dllimport) void AudioplayersWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void GeolocatorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void PrintingPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void UrlLauncherWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void WebviewWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
__declspec(dllimport) void WindowManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
}

namespace {

// One table row. The name and the function belong together: a plugin paired with another's name
// would get the registrar meant for that other plugin.
struct PluginRegistration {
  // The registrar key.
  const char* plugin_name;
  // Called once per RegisterAppPlugins call; it returns nothing, so a plugin's failure cannot be
  // noticed here.
  void (*register_with_registrar)(FlutterDesktopPluginRegistrarRef registrar);
};

}  // namespace

void RegisterAppPlugins(flutter::PluginRegistry* registry) {
  // Alphabetical by plugin name; this order is the registration order.
  static const PluginRegistration kRegistrations[] = {
      {"AudioplayersWindowsPlugin",
       &AudioplayersWindowsPluginRegisterWithRegistrar},
      // Part of this executable.
      {"FirebaseCorePluginCApi", &FirebaseCorePluginCApiRegisterWithRegistrar},
      {"FlutterSecureStorageWindowsPlugin",
       &FlutterSecureStorageWindowsPluginRegisterWithRegistrar},
      {"GeolocatorWindows", &GeolocatorWindowsRegisterWithRegistrar},
      {"PrintingPlugin", &PrintingPluginRegisterWithRegistrar},
      {"ScreenRetrieverWindowsPluginCApi",
       &ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
      {"SharePlusWindowsPluginCApi",
       &SharePlusWindowsPluginCApiRegisterWithRegistrar},
      {"UrlLauncherWindows", &UrlLauncherWindowsRegisterWithRegistrar},
      {"WebviewWindowsPlugin", &WebviewWindowsPluginRegisterWithRegistrar},
      {"WindowManagerPlugin", &WindowManagerPluginRegisterWithRegistrar},
  };
  // Each registration finishes before the next name is looked up.
  for (const PluginRegistration& row : kRegistrations) {
    row.register_with_registrar(registry->GetPluginRegistrar(row.plugin_name));
    // Traced after the call returns, so the last name in a trace is the last plugin that finished
    // registering.
    firebase::TraceStartup("plugin", row.plugin_name);
  }
}

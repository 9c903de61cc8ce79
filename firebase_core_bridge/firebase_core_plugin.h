#ifndef FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_H_
#define FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_H_

#include <functional>
#include <optional>
#include <string>

#include "firebase_core_bridge/host_api.h"
#include "firebase_core_bridge/messages.h"
#include "flutter/encodable_value.h"
#include "flutter/plugin.h"
#include "flutter/plugin_registrar_windows.h"

namespace firebase_core_windows {

// The native half of the Firebase core bridge: serves both host APIs with
// the app core's apps. Apps it creates live in the app core's registry; the
// plugin keeps no reference to them.
//
// Every operation answers through its result callable before it returns:
// - InitializeApp creates the app (or finds the one of that name, whose
//   options stay as they were) and describes it. When the app core creates
//   no app because required identifiers are missing, given neither in the
//   request nor in the configuration files, it answers the FlutterError
//   kAppNotCreatedCode naming them.
// - InitializeCore describes every live app, the default app last; from the
//   second call on it first tells each registered FlutterFirebasePlugin.
// - An exception of any type from a registered FlutterFirebasePlugin ends
//   the operation with the FlutterError kPluginFailedCode naming the plugin.
// - OptionsFromResource answers the FlutterError kUnsupportedCode: this
//   platform has no resources to read options from.
// - The app operations look the app up, change nothing, and succeed.
//
// A description carries the app's name, its options (tracking_id never,
// database_url and storage_bucket only when not empty, no opaque field) and
// the values of each registered FlutterFirebasePlugin under its name.
// Plugins are called over a copy of the plugin registry, so one may register
// another from inside its call (which the copy does not hold yet).
//
// Main thread only, like the channels that call it.
class FirebaseCorePlugin : public flutter::Plugin,
                           public FirebaseCoreHostApi,
                           public FirebaseAppHostApi {
 public:
  static constexpr char kAppNotCreatedCode[] = "app-not-created";
  static constexpr char kUnsupportedCode[] = "unsupported";
  static constexpr char kPluginFailedCode[] = "plugin-failed";

  // Creates the plugin, serves the host-API channels with it on |registrar|'s
  // messenger, and hands it to |registrar|.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  FirebaseCorePlugin();
  ~FirebaseCorePlugin() override;

  void InitializeApp(const std::string& app_name,
                     const CoreFirebaseOptions& initialize_app_request,
                     std::function<void(ErrorOr<CoreInitializeResponse> reply)>
                         result) override;
  void InitializeCore(
      std::function<void(ErrorOr<flutter::EncodableValueList> reply)> result)
      override;
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) override;

  void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError> reply)> result) override;
  void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError> reply)> result) override;
  void Delete(
      const std::string& app_name,
      std::function<void(std::optional<FlutterError> reply)> result) override;

 private:
  // Set by the first InitializeCore and never cleared.
  bool core_initialized_ = false;
};

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_FIREBASE_CORE_PLUGIN_H_

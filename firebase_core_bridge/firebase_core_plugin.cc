#include "firebase_core_bridge/firebase_core_plugin.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_options.h"
#include "firebase_app/support/startup_trace.h"
#include "firebase_core_bridge/firebase_plugin_registry.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

// The record's setters take NUL-terminated text, so each value is cut at its
// first NUL byte. package_name and client_id stay empty; the opaque fields
// have no counterpart.
firebase::AppOptions ToAppOptions(const CoreFirebaseOptions& options) {
  firebase::AppOptions app_options;
  app_options.set_api_key(options.api_key().c_str());
  app_options.set_app_id(options.app_id().c_str());
  if (options.database_url()) {
    app_options.set_database_url(options.database_url()->c_str());
  }
  if (options.tracking_id()) {
    app_options.set_tracking_id(options.tracking_id()->c_str());
  }
  app_options.set_messaging_sender_id(options.messaging_sender_id().c_str());
  app_options.set_project_id(options.project_id().c_str());
  if (options.storage_bucket()) {
    app_options.set_storage_bucket(options.storage_bucket()->c_str());
  }
  return app_options;
}

std::optional<std::string> NonEmpty(const char* text) {
  if (*text == '\0') return std::nullopt;
  return std::string(text);
}

// The tracking id is never reported back.
CoreFirebaseOptions FromAppOptions(const firebase::AppOptions& app_options) {
  CoreFirebaseOptions options(app_options.api_key(), app_options.app_id(),
                              app_options.messaging_sender_id(),
                              app_options.project_id());
  options.set_database_url(NonEmpty(app_options.database_url()));
  options.set_storage_bucket(NonEmpty(app_options.storage_bucket()));
  return options;
}

// The registered plugins as they are now. Calls into plugins go over a copy:
// a plugin that registers another from inside its call changes the registry
// under a loop over it otherwise.
std::vector<std::pair<std::string, FlutterFirebasePlugin*>> PluginSnapshot() {
  const FirebasePluginMap& registry = FirebasePluginRegistry();
  return std::vector<std::pair<std::string, FlutterFirebasePlugin*>>(
      registry.begin(), registry.end());
}

FlutterError PluginFailed(const std::string& name, const char* operation,
                          const std::string& reason) {
  return FlutterError(FirebaseCorePlugin::kPluginFailedCode,
                      "Firebase plugin \"" + name + "\" failed in " +
                          operation + ": " + reason);
}

// Runs `call` into the plugin registered as `name`. The plugin is code from
// elsewhere: an exception of any type from it comes back as the failure
// that names it, so that the request is still answered.
template <typename Call>
std::optional<FlutterError> CallPlugin(const std::string& name,
                                       const char* operation, Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return PluginFailed(name, operation, error.what());
  } catch (...) {
    return PluginFailed(name, operation, "an exception of unknown type");
  }
  return std::nullopt;
}

ErrorOr<CoreInitializeResponse> Describe(const firebase::App& app) {
  EncodableValueMap plugin_values;
  for (const auto& entry : PluginSnapshot()) {
    std::optional<FlutterError> failure =
        CallPlugin(entry.first, "PluginValuesForApp", [&] {
          plugin_values[EncodableValue(entry.first)] =
              EncodableValue(entry.second->PluginValuesForApp(app));
        });
    if (failure) return *failure;
  }
  CoreFirebaseOptions options = FromAppOptions(app.options());
  return CoreInitializeResponse(app.name(), std::move(options),
                                std::move(plugin_values));
}

// Names, as the Dart side calls them, the required identifiers that
// |app_options| lacks: "apiKey and projectId". Asked after the options were
// completed from the configuration files, it names what neither supplied.
std::string MissingIdentifiers(const firebase::AppOptions& app_options) {
  std::vector<const char*> missing;
  if (*app_options.api_key() == '\0') missing.push_back("apiKey");
  if (*app_options.app_id() == '\0') missing.push_back("appId");
  if (*app_options.project_id() == '\0') missing.push_back("projectId");
  std::string text;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
    text += missing[i];
  }
  return text;
}

FlutterError AppNotCreated(const std::string& app_name,
                           const firebase::AppOptions& app_options) {
  std::string missing = MissingIdentifiers(app_options);
  if (missing.empty()) missing = "required identifiers";
  return FlutterError(
      FirebaseCorePlugin::kAppNotCreatedCode,
      "Firebase app \"" + app_name + "\" was not created: " + missing +
          " missing, neither given nor found in google-services-desktop.json "
          "or google-services.json.");
}

}  // namespace

void FirebaseCorePlugin::RegisterWithRegistrar(
    flutter::PluginRegistrarWindows* registrar) {
  auto plugin = std::make_unique<FirebaseCorePlugin>();
  FirebaseCoreHostApi::InstallHandlers(registrar->GetMessenger(), plugin.get());
  FirebaseAppHostApi::InstallHandlers(registrar->GetMessenger(), plugin.get());
  registrar->AdoptPlugin(std::move(plugin));
}

FirebaseCorePlugin::FirebaseCorePlugin() = default;

FirebaseCorePlugin::~FirebaseCorePlugin() = default;

void FirebaseCorePlugin::InitializeApp(
    const std::string& app_name,
    const CoreFirebaseOptions& initialize_app_request,
    std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) {
  firebase::ScopedStartupTrace trace("initialize-app");
  firebase::AppOptions app_options = ToAppOptions(initialize_app_request);
  // Completed here, as App::Create would, so that a refusal can name what
  // the configuration files did not supply either. An existing app is
  // returned unchanged, so its request is not completed.
  if (firebase::App::GetInstance(app_name.c_str()) == nullptr &&
      !app_options.PopulateRequiredWithDefaults()) {
    result(AppNotCreated(app_name, app_options));
    return;
  }
  firebase::App* app = firebase::App::Create(app_options, app_name.c_str());
  firebase::TraceStartup("app-created");
  if (app == nullptr) {
    result(AppNotCreated(app_name, app_options));
    return;
  }
  result(Describe(*app));
}

void FirebaseCorePlugin::InitializeCore(
    std::function<void(ErrorOr<EncodableValueList> reply)> result) {
  firebase::ScopedStartupTrace trace("initialize-core");
  const bool reinitialized = core_initialized_;
  core_initialized_ = true;
  if (reinitialized) {
    for (const auto& entry : PluginSnapshot()) {
      std::optional<FlutterError> failure =
          CallPlugin(entry.first, "OnCoreReinitialized",
                     [&entry] { entry.second->OnCoreReinitialized(); });
      if (failure) {
        result(*failure);
        return;
      }
    }
  }
  EncodableValueList descriptions;
  for (firebase::App* app : firebase::App::GetApps()) {
    ErrorOr<CoreInitializeResponse> description = Describe(*app);
    if (description.has_error()) {
      result(description.error());
      return;
    }
    descriptions.push_back(EncodableValue(CustomValue(description.value())));
  }
  result(std::move(descriptions));
}

void FirebaseCorePlugin::OptionsFromResource(
    std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) {
  // Answered, so that the Dart side does not wait for ever.
  result(FlutterError(kUnsupportedCode,
                      "Firebase options from resources are not available on "
                      "this platform; pass the options to initializeApp."));
}

void FirebaseCorePlugin::SetAutomaticDataCollectionEnabled(
    const std::string& app_name, bool enabled,
    std::function<void(std::optional<FlutterError> reply)> result) {
  firebase::App::GetInstance(app_name.c_str());
  result(std::nullopt);
}

void FirebaseCorePlugin::SetAutomaticResourceManagementEnabled(
    const std::string& app_name, bool enabled,
    std::function<void(std::optional<FlutterError> reply)> result) {
  firebase::App::GetInstance(app_name.c_str());
  result(std::nullopt);
}

void FirebaseCorePlugin::Delete(
    const std::string& app_name,
    std::function<void(std::optional<FlutterError> reply)> result) {
  firebase::App::GetInstance(app_name.c_str());
  result(std::nullopt);
}

}  // namespace firebase_core_windows

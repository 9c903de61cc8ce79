#ifndef FIREBASE_APP_APP_INITIALIZER_H_
#define FIREBASE_APP_APP_INITIALIZER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace firebase {

class App;

// Result of a module's initialization step for an App. Values other than
// these two are possible and count as failures.
enum InitResult : int32_t {
  kInitResultSuccess = 0,
  kInitResultFailedMissingDependency = 1,
};

// A module's request to be told when an App enters or leaves the app
// registry. Owned by the module; the registry keeps a pointer, so it must
// stay alive (usually a static) for as long as Apps are created or destroyed.
//
//   static AppInitializer initializer = {"my-module", &OnCreate, &OnDestroy,
//                                        true};
//   RegisterAppInitializer(&initializer);
struct AppInitializer {
  // NUL-terminated, not null; the registry key.
  const char* name;
  // Called when an App is created; may be empty (counts as success).
  std::function<InitResult(App* app)> creation_callback;
  // Called when an App is destroyed; may be empty.
  std::function<void(App* app)> destruction_callback;
  // Only enabled initializers are called.
  bool enabled;
};

// Enters `initializer` under its name. A name that is already registered
// logs a warning and keeps the first entry. Takes no lock: registrations
// happen while the process starts, before any other operation here runs.
void RegisterAppInitializer(AppInitializer* initializer);

// Calls the creation callback of every enabled initializer with `app`, in
// byte-wise name order, and stores each result in `results` under the
// initializer's name. `results` may be null; otherwise it is cleared first.
// Callbacks may use the operations below (the lock is recursive).
void NotifyAllAppCreated(App* app, std::map<std::string, int>* results);

// Calls the destruction callback of every enabled initializer with `app`, in
// name order.
void NotifyAllAppDestroyed(App* app);

// Enables or disables the initializer registered under `name`; an unknown
// name is logged at debug level.
void SetAppInitializerEnabled(const char* name, bool enable);
// Enables or disables every registered initializer.
void SetAllAppInitializersEnabled(bool enable);
// Whether the initializer registered under `name` is enabled; false when it
// is not registered.
bool GetAppInitializerEnabled(const char* name);

// For tests: forget every registration, so that initializers owned by a
// finished test are not called. The first leaves an empty registry, the
// second none (as before the first registration of the process).
void ClearAppInitializerRegistryForTest();
void DeleteAppInitializerRegistryForTest();

}  // namespace firebase

#endif  // FIREBASE_APP_APP_INITIALIZER_H_

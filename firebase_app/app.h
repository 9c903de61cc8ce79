#ifndef FIREBASE_APP_APP_H_
#define FIREBASE_APP_APP_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_options.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {

namespace heartbeat {
class DateProviderImpl;
class HeartbeatController;
}  // namespace heartbeat

// The name of the default App: "__FIRAPP_DEFAULT".
extern const char* const kDefaultAppName;

// A named Firebase app: a name, a copy of its options and the per-app
// services created with it (a heartbeat controller that records once a day
// that the app was used, and, in the app registry, a logger and a cleanup
// notifier). Names are unique among live Apps; the App named
// kDefaultAppName is the default App.
//
//   AppOptions options;
//   options.set_api_key("test-api-key-1");
//   ...
//   App* app = App::Create(options, "example");  // null if options lack ids
//   App::GetInstance("example") == app;
//
// Creation, lookup and destruction may run on any thread; they serialise on
// AppRegistryLock(). An App that a lookup finds is complete, also while
// Create is still running on another thread. The caller of Create owns the
// App (see also DestroyAllApps in app_registry.h).
class App {
 public:
  // Stops the heartbeat controller, then takes the App out of the registry:
  // every object registered with its cleanup notifier is cleaned up, every
  // enabled app initializer is told, and the entry (logger, notifier) goes.
  // Destroying the last App also deletes the user-agent registry, so the
  // next App starts with a fresh one. Must not run on the App's heartbeat
  // thread, nor while the calling thread holds AppRegistryLock(): stopping
  // the controller waits for the heartbeat thread, which may itself be
  // waiting for that lock, so this deadlocks (debug builds assert it).
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the App `name` (NUL-terminated, not null) from a copy of
  // `options`, whose missing app_id, api_key and project_id are completed
  // from the default configuration files. Returns null (after logging why)
  // when they cannot be completed; nothing is created then. When an App of
  // that name exists, logs a warning and returns it unchanged. A new App is
  // entered in the registry and logs its first heartbeat.
  static App* Create(const AppOptions& options, const char* name);
  // The default App from `options`.
  static App* Create(const AppOptions& options);
  // The default App from the default configuration file; null when it does
  // not load.
  static App* Create();

  // The App of that exact name, or null.
  static App* GetInstance(const char* name);
  // The default App, or null. Waits for an App being created on another
  // thread, like the lookup by name.
  static App* GetInstance();
  // Every live App: the others in byte-wise name order, then the default.
  static std::vector<App*> GetApps();

  const char* name() const { return name_.c_str(); }
  const AppOptions& options() const { return options_; }
  // Result of each enabled app initializer's creation callback, by
  // initializer name.
  const std::map<std::string, int>& init_results() const {
    return init_results_;
  }

  // Queues the recording of today's heartbeat (at most one per UTC day is
  // stored). Returns at once.
  void LogHeartbeat() const;

  // Registers `library` (a name such as "flutter-fire-core") with `version`,
  // replacing an earlier version (with a warning when the earlier version is
  // non-empty and differs, even if the new one is empty), and rebuilds the
  // user agent if anything changed. Both texts are NUL-terminated and not
  // null. `platform_context` is not used on this platform.
  static void RegisterLibrary(const char* library, const char* version,
                              void* platform_context = nullptr);

  // The user agent: every registered library as name/version, in byte-wise
  // name order, separated by single blanks; empty text when none is
  // registered. The text belongs to the registry and stays valid only until
  // the registry next changes (or is deleted with the last App). A caller
  // that may race with registrations on other threads copies it while
  // holding AppRegistryLock() (recursive, so this call may take it again).
  static const char* GetUserAgent();

 private:
  friend class AppPeerForTest;

  App(const char* name, const AppOptions& options);

  std::string name_;
  AppOptions options_;
  std::map<std::string, int> init_results_;
  // The controller's clock; declared first so that it outlives the
  // controller, which refers to it.
  std::unique_ptr<heartbeat::DateProviderImpl> date_provider_;
  // Set while Create still holds the lock under which the App entered the
  // registry; read under it, since the App is visible to lookups by then.
  std::shared_ptr<heartbeat::HeartbeatController> heartbeat_controller_
      GUARDED_BY(AppRegistryLock());
  // Whether the registry accepted this App (see Create).
  bool registered_ = false;
};

}  // namespace firebase

#endif  // FIREBASE_APP_APP_H_

#include "firebase_app/app.h"

#include <cassert>
#include <memory>
#include <string>

#include "firebase_app/app_registry.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/heartbeat/date_provider.h"
#include "firebase_app/heartbeat/heartbeat_controller.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/semaphore.h"

namespace firebase {
namespace {

constexpr char kSdkVersion[] = "Firebase C++ 13.11.0";

// The heartbeat controllers' user-agent source. App::GetUserAgent hands out
// the library registry's own text, which a registration on another thread
// may replace: copy it under the lock.
std::string CopyUserAgent() {
  MutexLock lock(AppRegistryLock());
  return App::GetUserAgent();
}

}  // namespace

const char* const kDefaultAppName = "__FIRAPP_DEFAULT";

App::App(const char* name, const AppOptions& options)
    : name_(name),
      options_(options),
      date_provider_(new heartbeat::DateProviderImpl()) {}

App::~App() {
  // The controller's thread may be waiting for the lock: stopping it under
  // the lock would wait for ever.
  assert(!AppRegistryLock().HeldByCurrentThread() &&
         "an App must not be destroyed while holding AppRegistryLock()");
  // The controller goes first: its thread logs through the registry entry's
  // logger, which RemoveApp destroys.
  std::shared_ptr<heartbeat::HeartbeatController> controller;
  {
    MutexLock lock(AppRegistryLock());
    controller.swap(heartbeat_controller_);
  }
  controller.reset();
  if (registered_) RemoveApp(this);
}

App* App::Create(const AppOptions& options, const char* name) {
  App* existing = FindAppByName(name);
  if (existing != nullptr) {
    LogWarning("App %s already created, options will not be applied.", name);
    return existing;
  }
  LogDebug("Creating Firebase App %s for %s", name, kSdkVersion);
  LogDebug("Validating semaphore creation.");
  { Semaphore validation(0); }

  AppOptions populated(options);
  if (!populated.PopulateRequiredWithDefaults()) return nullptr;
  RegisterDefaultLibraries();

  std::unique_ptr<App> app(new App(name, populated));
  const std::string identifier =
      internal::HeartbeatIdentifier(app->options_, app->name_);
  // Held until the App is complete: lookups on other threads, which take
  // the lock, find it only then. Released before `app` goes, should the
  // registry refuse it.
  MutexLock lock(AppRegistryLock());
  if (AddApp(app.get(), &app->init_results_) == nullptr) {
    // Another thread entered the name first (and a custom log sink let the
    // assertion return): that App is the one to use.
    return FindAppByName(name);
  }
  app->registered_ = true;

  const LoggerBase* logger = FindAppLoggerByName(name);
  if (logger == nullptr) logger = SystemLogger::Get();
  app->heartbeat_controller_ = std::make_shared<heartbeat::HeartbeatController>(
      identifier, *logger, *app->date_provider_, &CopyUserAgent);
  app->heartbeat_controller_->LogHeartbeat();
  return app.release();
}

App* App::Create(const AppOptions& options) {
  return Create(options, kDefaultAppName);
}

App* App::Create() {
  std::unique_ptr<AppOptions> options(AppOptions::LoadDefault(nullptr));
  if (!options) return nullptr;
  return Create(*options, kDefaultAppName);
}

App* App::GetInstance(const char* name) { return FindAppByName(name); }

App* App::GetInstance() {
  // GetDefaultApp alone would not wait for an App still being created.
  MutexLock lock(AppRegistryLock());
  return GetDefaultApp();
}

std::vector<App*> App::GetApps() { return GetAllApps(); }

void App::LogHeartbeat() const {
  std::shared_ptr<heartbeat::HeartbeatController> controller;
  {
    MutexLock lock(AppRegistryLock());
    controller = heartbeat_controller_;
  }
  if (controller) controller->LogHeartbeat();
}

}  // namespace firebase

#include "firebase_app/app_registry.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "firebase_app/app_initializer.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/callback_dispatcher.h"
#include "firebase_app/cleanup_notifier.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/mutex.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {
namespace {

// The registry's entry for one App.
struct AppData {
  explicit AppData(App* app) : app(app) { cleanup_notifier.RegisterOwner(app); }

  App* app;  // Not owned.
  // Declared before the logger: the entry destroys the logger first.
  CleanupNotifier cleanup_notifier;
  Logger logger{SystemLogger::Get(), kLogLevelVerbose};
};

typedef std::map<std::string, std::unique_ptr<AppData>> AppMap;

// Exists while it holds an App.
AppMap* g_apps GUARDED_BY(AppRegistryLock()) = nullptr;
// Written under the lock; read without it by GetDefaultApp.
std::atomic<App*> g_default_app{nullptr};

// Shorter keys give too much of themselves away in four characters.
constexpr size_t kMinRedactedKeyLength = 12;
constexpr size_t kShownKeyCharacters = 4;

unsigned int LowAddressBits(const App* app) {
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(app));
}

AppData* FindEntry(const char* name) REQUIRES(AppRegistryLock()) {
  if (g_apps == nullptr) return nullptr;
  auto it = g_apps->find(name);
  return it == g_apps->end() ? nullptr : it->second.get();
}

}  // namespace

namespace internal {

std::string HeartbeatIdentifier(const AppOptions& options,
                                const std::string& app_name) {
  return std::string(options.package_name()) + "." + app_name;
}

std::string RedactApiKey(const std::string& api_key) {
  if (api_key.empty()) return std::string();
  if (api_key.size() < kMinRedactedKeyLength) return "...";
  return "..." + api_key.substr(api_key.size() - kShownKeyCharacters);
}

}  // namespace internal

App* AddApp(App* app, std::map<std::string, int>* results) {
  MutexLock lock(AppRegistryLock());
  // Tested under the lock, so two threads creating one name cannot both
  // enter it.
  if (FindEntry(app->name()) != nullptr) {
    LogAssert("!existing_app");
    return nullptr;
  }
  if (IsDefaultAppName(app->name())) g_default_app = app;
  if (g_apps == nullptr) g_apps = new AppMap();
  (*g_apps)[app->name()].reset(new AppData(app));
  const AppOptions& options = app->options();
  LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      app->name(), internal::RedactApiKey(options.api_key()).c_str(),
      options.app_id(), options.database_url(), options.messaging_sender_id(),
      options.storage_bucket(), options.project_id(), LowAddressBits(app));
  callback::Initialize();
  NotifyAllAppCreated(app, results);
  return app;
}

void RemoveApp(App* app) {
  MutexLock lock(AppRegistryLock());
  if (g_apps == nullptr) return;
  auto it = g_apps->find(app->name());
  // An entry of the same name that belongs to another App is not this one's.
  if (it == g_apps->end() || it->second->app != app) {
    callback::Terminate(false);
    return;
  }
  LogDebug("Deleting app %s (0x%08x)", app->name(), LowAddressBits(app));
  it->second->cleanup_notifier.CleanupAll();
  NotifyAllAppDestroyed(app);
  g_apps->erase(it);
  if (g_default_app == app) g_default_app = nullptr;
  if (!g_apps->empty()) {
    callback::Terminate(false);
    return;
  }
  delete g_apps;
  g_apps = nullptr;
  callback::Terminate(true);
  DeleteLibraryRegistry();
}

App* FindAppByName(const char* name) {
  MutexLock lock(AppRegistryLock());
  AppData* entry = FindEntry(name);
  return entry ? entry->app : nullptr;
}

Logger* FindAppLoggerByName(const char* name) {
  MutexLock lock(AppRegistryLock());
  AppData* entry = FindEntry(name);
  return entry ? &entry->logger : nullptr;
}

std::vector<App*> GetAllApps() {
  App* default_app = g_default_app;
  std::vector<App*> apps;
  MutexLock lock(AppRegistryLock());
  if (g_apps != nullptr) {
    for (const auto& entry : *g_apps) {
      if (entry.second->app != default_app) apps.push_back(entry.second->app);
    }
  }
  if (default_app != nullptr) apps.push_back(default_app);
  return apps;
}

App* GetDefaultApp() { return g_default_app; }

App* GetAnyApp() {
  // Under the lock, like every lookup: an App still being created is found
  // only once complete.
  MutexLock lock(AppRegistryLock());
  App* default_app = g_default_app;
  if (default_app != nullptr) return default_app;
  if (g_apps == nullptr || g_apps->empty()) return nullptr;
  return g_apps->begin()->second->app;
}

bool IsDefaultAppName(const char* name) {
  return std::strcmp(name, kDefaultAppName) == 0;
}

void DestroyAllApps() {
  std::vector<App*> apps = GetAllApps();
  for (App* app : apps) delete app;
}

}  // namespace firebase

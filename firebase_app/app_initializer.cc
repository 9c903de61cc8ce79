/*
 * Keeps a process-wide map from initializer name to the module's own AppInitializer and walks it
 * when an App is created or destroyed. The map holds pointers, not copies, so switching an
 * initializer on or off writes the module's own flag, which the next walk reads. The walks run the
 * callbacks while InitializerLock() is held; as long as no map exists they return without calling
 * anything.
 */
#include "firebase_app/app_initializer.h"

#include "firebase_app/log.h"
#include "firebase_app/mutex.h"
#include "firebase_app/no_destructor.h"

namespace firebase {
namespace {

typedef std::map<std::string, AppInitializer*> InitializerRegistry;

// Recursive because the notify functions hold it during callbacks, and a callback may call
// functions such as GetAppInitializerEnabled on the same thread.
Mutex& InitializerLock() {
  static NoDestructor<Mutex> lock(kMutexModeRecursive);
  return *lock;
}

// The comma expression calls InitializerLock() for its side effect, so the mutex is built during
// static initialization instead of at its first use.
[[maybe_unused]] const bool kInitializerLockCreatedAtStartUp =
    (InitializerLock(), true);

// Created by the first registration; never deleted outside tests.
InitializerRegistry* g_registry = nullptr;

const char* EnablingText(bool enable) {
  return enable ? "Enabling" : "Disabling";
}

}  // namespace

void RegisterAppInitializer(AppInitializer* initializer) {
  if (g_registry == nullptr) g_registry = new InitializerRegistry();
  // emplace leaves an existing entry untouched, so a false `second` means the name was taken and
  // the new pointer is dropped.
  auto inserted = g_registry->emplace(initializer->name, initializer);
  if (!inserted.second) {
    LogWarning(
        "%s is already registered for callbacks on app initialization,  "
        "ignoring.",
        initializer->name);
    return;
  }
  LogDebug("Registered app initializer %s (enabled: %d)", initializer->name,
           initializer->enabled ? 1 : 0);
}

void NotifyAllAppCreated(App* app, std::map<std::string, int>* results) {
  // Cleared ahead of the registry check, so old results are gone even when there is no registry.
  if (results != nullptr) results->clear();
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) return;
  for (const auto& entry : *g_registry) {
    const AppInitializer* initializer = entry.second;
    // Read when the entry's turn comes, so a callback can still switch off an initializer that
    // sorts after its own. A skipped initializer gets no entry in `results`.
    if (!initializer->enabled) continue;
    int result = kInitResultSuccess;
    if (initializer->creation_callback) {
      result = initializer->creation_callback(app);
    }
    if (results != nullptr) (*results)[entry.first] = result;
  }
}

void NotifyAllAppDestroyed(App* app) {
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) return;
  for (const auto& entry : *g_registry) {
    const AppInitializer* initializer = entry.second;
    if (initializer->enabled && initializer->destruction_callback) {
      initializer->destruction_callback(app);
    }
  }
}

void SetAppInitializerEnabled(const char* name, bool enable) {
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) return;
  auto it = g_registry->find(name);
  if (it == g_registry->end()) {
    LogDebug("App initializer %s not found, failed to enable.", name);
    return;
  }
  LogDebug("%s app initializer %s", EnablingText(enable), name);
  it->second->enabled = enable;
}

void SetAllAppInitializersEnabled(bool enable) {
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) return;
  LogDebug("%s all app initializers", EnablingText(enable));
  for (auto& entry : *g_registry) {
    LogDebug("%s %s", enable ? "Enable" : "Disable", entry.first.c_str());
    entry.second->enabled = enable;
  }
}

bool GetAppInitializerEnabled(const char* name) {
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) return false;
  auto it = g_registry->find(name);
  return it != g_registry->end() && it->second->enabled;
}

void ClearAppInitializerRegistryForTest() {
  MutexLock lock(InitializerLock());
  if (g_registry == nullptr) g_registry = new InitializerRegistry();
  g_registry->clear();
}

void DeleteAppInitializerRegistryForTest() {
  MutexLock lock(InitializerLock());
  delete g_registry;
  g_registry = nullptr;
}

}  // namespace firebase

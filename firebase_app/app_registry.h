#ifndef FIREBASE_APP_APP_REGISTRY_H_
#define FIREBASE_APP_APP_REGISTRY_H_

#include <map>
#include <string>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/logger.h"

namespace firebase {

// The process-wide registry of live Apps, by name (byte-wise order). Its map
// exists only while it holds an App. Every operation holds
// AppRegistryLock() (recursive, so app initializer callbacks may call back
// in) unless noted; all may be called from any thread.

// Enters `app` (not null): makes it the default App if its name is
// kDefaultAppName, creates its entry (a cleanup notifier with the App as
// owner, and a Logger whose parent is the SystemLogger and whose level is
// verbose), takes one callback-module reference and runs the enabled app
// initializers' creation callbacks, their results going to `results` (may be
// null). Returns `app`; when the name is taken, reports the assertion
// "!existing_app" and returns null without entering it.
App* AddApp(App* app, std::map<std::string, int>* results);

// Takes `app` out: cleans up everything registered with its cleanup
// notifier, runs the enabled initializers' destruction callbacks and
// destroys the entry. The last App's removal also drops pending callbacks of
// the callback module and deletes the user-agent registry. An App without an
// entry only gives back one callback-module reference. Called by ~App.
void RemoveApp(App* app);

// The App named exactly `name`, or null.
App* FindAppByName(const char* name);
// The logger of that App's entry, or null. It lives as long as the entry.
Logger* FindAppLoggerByName(const char* name);
// Every App other than the default one in name order, then the default App.
std::vector<App*> GetAllApps();
// The default App or null; takes no lock.
App* GetDefaultApp();
// The default App, else the first App in name order, else null.
App* GetAnyApp();
// Whether `name` is exactly "__FIRAPP_DEFAULT".
bool IsDefaultAppName(const char* name);

// Destroys every App live at the call, the others in name order first and
// the default App last. The Apps are destroyed after the lock is released:
// destroying an App waits for its heartbeat thread, which may itself be
// waiting for the lock.
void DestroyAllApps();

namespace internal {

// The name of an App's heartbeat file: the options' package name, ".", and
// the App's name.
std::string HeartbeatIdentifier(const AppOptions& options,
                                const std::string& app_name);

// The API key as it may appear in logs: only its last four characters, and
// only for keys long enough that they give little away.
std::string RedactApiKey(const std::string& api_key);

}  // namespace internal

}  // namespace firebase

#endif  // FIREBASE_APP_APP_REGISTRY_H_

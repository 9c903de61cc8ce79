#ifndef FIREBASE_APP_LIBRARY_REGISTRY_H_
#define FIREBASE_APP_LIBRARY_REGISTRY_H_

#include <string>

namespace firebase {

// The process-wide table of libraries behind App::RegisterLibrary and
// App::GetUserAgent. It is created by the first operation and lives until
// DeleteLibraryRegistry. Every operation holds AppRegistryLock() for its whole
// duration, so all are safe from any thread and may run while that lock is
// already held.

// Registers the app core's own entries ("fire-cpp" and its platform entries),
// once per registry.
void RegisterDefaultLibraries();

// Registers every name/version token of a user-agent text (tokens separated
// by blanks; the version is everything after the first slash and may contain
// slashes or be empty) and rebuilds the user agent once if anything changed.
void RegisterLibrariesFromUserAgent(const char* user_agent);

// The registered version of `library`, or empty text when it is not
// registered.
std::string GetLibraryVersion(const char* library);

// The first of "fire-unity", "fire-mono" and "fire-cpp" registered with a
// non-empty version, and that version; both empty when there is none.
void GetOutermostSdkAndVersion(std::string* sdk, std::string* version);

// Deletes the registry with all its entries, including those of plugins; the
// next operation starts a fresh one. Called by the app registry when its last
// app goes. Invalidates every text returned by App::GetUserAgent.
void DeleteLibraryRegistry();

}  // namespace firebase

#endif  // FIREBASE_APP_LIBRARY_REGISTRY_H_

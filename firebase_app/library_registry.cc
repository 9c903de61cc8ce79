/*
 * Keeps a process-wide map from library name to version and the user agent string built from it.
 * Registration, either one library at a time or parsed from a whole user agent string, goes
 * through one entry method that reports whether the map changed, and the string is rebuilt only
 * then. The registry is created on first use and lives until it is deleted; its users take
 * AppRegistryLock() first.
 */
#include "firebase_app/library_registry.h"

#include <cstring>
#include <map>

#include "firebase_app/app.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/log.h"
#include "firebase_app/mutex.h"

namespace firebase {
namespace {

struct LibraryEntry {
  const char* name;
  const char* version;
};

const LibraryEntry kDefaultLibraries[] = {
    {"fire-cpp", "13.11.0"},
    {"fire-cpp-os", "windows"},
    {"fire-cpp-arch", "x86_64"},
    {"fire-cpp-stl", "MD"},
    {"fire-cpp-buildsrc", "github_action_built"},
};

// In order of precedence: a wrapper SDK must come before fire-cpp, which the default libraries
// register too and which would otherwise hide it.
const char* const kOutermostSdks[] = {"fire-unity", "fire-mono", "fire-cpp"};

// All access holds AppRegistryLock().
class LibraryRegistry {
 public:
  // Returns whether the registry changed.
  bool RegisterLibraryEntry(const std::string& name,
                            const std::string& version) {
    auto it = libraries_.find(name);
    if (it == libraries_.end()) {
      libraries_.emplace(name, version);
      return true;
    }
    if (it->second == version) return false;
    // An empty version is filled in silently; only replacing a real version is worth a warning.
    if (!it->second.empty()) {
      LogWarning(
          "Library %s is already registered with version %s. This will be "
          "overridden with version %s.",
          name.c_str(), it->second.c_str(), version.c_str());
    }
    it->second = version;
    return true;
  }

  // Joins the entries in map order, so the result does not depend on registration order:
  // "fire-cpp/13.11.0 fire-cpp-arch/x86_64 ...". A library with an empty version still gets its
  // slash, as in "name/".
  void UpdateUserAgent() {
    user_agent_.clear();
    for (const auto& entry : libraries_) {
      user_agent_ += entry.first;
      user_agent_ += '/';
      user_agent_ += entry.second;
      user_agent_ += ' ';
    }
    if (!user_agent_.empty()) user_agent_.pop_back();
  }

  // Empty both for an unknown library and for one registered without a version.
  std::string GetVersion(const std::string& name) const {
    auto it = libraries_.find(name);
    return it == libraries_.end() ? std::string() : it->second;
  }

  const std::string& user_agent() const { return user_agent_; }
  bool defaults_registered() const { return defaults_registered_; }
  void set_defaults_registered() { defaults_registered_ = true; }

 private:
  // std::string orders byte-wise (as unsigned char), shorter first on a
  // common prefix.
  std::map<std::string, std::string> libraries_;
  // Derived from libraries_; stale after a change until UpdateUserAgent() runs.
  std::string user_agent_;
  bool defaults_registered_ = false;
};

LibraryRegistry* g_library_registry = nullptr;

// Requires AppRegistryLock().
LibraryRegistry& Registry() {
  if (g_library_registry == nullptr) g_library_registry = new LibraryRegistry();
  return *g_library_registry;
}

}  // namespace

void App::RegisterLibrary(const char* library, const char* version,
                          void* platform_context) {
  MutexLock lock(AppRegistryLock());
  LibraryRegistry& registry = Registry();
  if (registry.RegisterLibraryEntry(library, version)) {
    registry.UpdateUserAgent();
  }
}

const char* App::GetUserAgent() {
  MutexLock lock(AppRegistryLock());
  return Registry().user_agent().c_str();
}

// Holds the lock while App::RegisterLibrary takes it again on the same thread, so the mutex must
// be recursive.
void RegisterDefaultLibraries() {
  MutexLock lock(AppRegistryLock());
  if (Registry().defaults_registered()) return;
  for (const LibraryEntry& entry : kDefaultLibraries) {
    App::RegisterLibrary(entry.name, entry.version);
  }
  Registry().set_defaults_registered();
}

void RegisterLibrariesFromUserAgent(const char* user_agent) {
  MutexLock lock(AppRegistryLock());
  LibraryRegistry& registry = Registry();
  const std::string text(user_agent);
  bool changed = false;
  size_t pos = 0;
  while (pos < text.size()) {
    pos = text.find_first_not_of(' ', pos);
    if (pos == std::string::npos) break;
    size_t token_end = text.find(' ', pos);
    if (token_end == std::string::npos) token_end = text.size();
    // The name starts after any leading slashes and ends at the next slash;
    // the version is the rest of the token.
    size_t name_begin = text.find_first_not_of('/', pos);
    // False for a token made only of slashes: the search then ends in a later token or at npos,
    // and the token is skipped.
    if (name_begin != std::string::npos && name_begin < token_end) {
      size_t slash = text.find('/', name_begin);
      // npos compares greater than token_end, so a missing slash and one in a later token both
      // give an empty version. "//a/b/c" gives name "a" and version "b/c".
      size_t name_end = slash < token_end ? slash : token_end;
      size_t version_begin = slash < token_end ? slash + 1 : token_end;
      changed |= registry.RegisterLibraryEntry(
          text.substr(name_begin, name_end - name_begin),
          text.substr(version_begin, token_end - version_begin));
    }
    pos = token_end;
  }
  if (changed) registry.UpdateUserAgent();
}

std::string GetLibraryVersion(const char* library) {
  MutexLock lock(AppRegistryLock());
  return Registry().GetVersion(library);
}

void GetOutermostSdkAndVersion(std::string* sdk, std::string* version) {
  sdk->clear();
  version->clear();
  MutexLock lock(AppRegistryLock());
  LibraryRegistry& registry = Registry();
  for (const char* candidate : kOutermostSdks) {
    std::string found = registry.GetVersion(candidate);
    // A candidate registered with an empty version is passed over like an unregistered one; if
    // none qualifies, both outputs stay empty.
    if (!found.empty()) {
      *sdk = candidate;
      *version = found;
      return;
    }
  }
}

// The defaults flag goes with the object, so the next use starts empty and
// RegisterDefaultLibraries() works again.
void DeleteLibraryRegistry() {
  MutexLock lock(AppRegistryLock());
  delete g_library_registry;
  g_library_registry = nullptr;
}

}  // namespace firebase

#ifndef FIREBASE_APP_APP_H_
#define FIREBASE_APP_APP_H_

namespace firebase {

// A named Firebase app. The named instances and their registry are added with
// the app registry; for now the class offers the process-wide library
// registry that makes up the user agent.
class App {
 public:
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
  // the registry next changes (or is deleted). A caller that may race with
  // registrations on other threads copies it while holding AppRegistryLock()
  // (recursive, so this call may take it again).
  static const char* GetUserAgent();

  App() = delete;
};

}  // namespace firebase

#endif  // FIREBASE_APP_APP_H_

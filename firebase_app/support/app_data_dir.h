#ifndef FIREBASE_APP_SUPPORT_APP_DATA_DIR_H_
#define FIREBASE_APP_SUPPORT_APP_DATA_DIR_H_

#include <string>

namespace firebase {

// Returns the directory `app_name` (UTF-8, '/'-separated, no backslashes)
// under the current user's local application data folder, as UTF-8 text: the
// folder path, "/" and the name. On Windows the folder is
// FOLDERID_LocalAppData; elsewhere $XDG_DATA_HOME, else $HOME/.local/share.
// With `should_create` every missing level below the folder is created (empty
// levels of the name are dropped); without it nothing is created and the name
// is appended unchanged. On failure returns empty text and, when `error` is
// not null, stores the reason in it (it is never cleared). Does not log.
std::string AppDataDir(const char* app_name, bool should_create,
                       std::string* error = nullptr);

// Creates the directory `path` (one level) unless a directory of that name
// exists already. Returns whether the directory exists afterwards; on failure
// stores the reason in `error` when it is not null.
bool EnsureDirectory(const std::wstring& path, std::string* error = nullptr);

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_APP_DATA_DIR_H_

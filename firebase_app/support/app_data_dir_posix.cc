/*
 * Supplies the POSIX half of the data directory code: finding the base folder from the environment
 * and making one directory level. Both functions take or give wide strings and convert to UTF-8
 * for the system calls. The lookup creates nothing, so a base folder that is missing is a failure.
 */
#include "firebase_app/support/app_data_dir.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>

#include "firebase_app/support/local_data_folder.h"
#include "firebase_app/support/text_conversion.h"

namespace firebase {
namespace internal {

// The XDG base directory rule: $XDG_DATA_HOME, else $HOME/.local/share. Like
// the Windows known-folder lookup, a folder that does not exist is an error,
// reported with the negated errno.
bool FindLocalDataFolder(std::wstring* folder, std::string* error) {
  std::string path;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset, so the lookup then falls through to HOME.
  if (data_home != nullptr && data_home[0] != '\0') {
    path = data_home;
  } else if (home != nullptr && home[0] != '\0') {
    path = std::string(home) + "/.local/share";
  }
  int code = 0;
  struct stat info;
  if (path.empty()) {
    // With neither variable usable there is no path to stat, so the result is the same as for a
    // missing folder.
    code = -ENOENT;
  } else if (stat(path.c_str(), &info) != 0) {
    code = -errno;
  } else if (!S_ISDIR(info.st_mode)) {
    code = -ENOTDIR;
  }
  if (code != 0) {
    if (error) {
      *error =
          "Failed to find the local application data directory (error code: " +
          std::to_string(code) + ")";
    }
    return false;
  }
  *folder = Utf8ToNative(path);
  return true;
}

}  // namespace internal

bool EnsureDirectory(const std::wstring& path, std::string* error) {
  std::string utf8_path = NativeToUtf8(path);
  if (mkdir(utf8_path.c_str(), 0777) == 0) return true;
  // EEXIST does not tell what kind of entry is in the way, so stat decides. It follows symbolic
  // links, so a link to a directory is accepted.
  if (errno == EEXIST) {
    struct stat info;
    if (stat(utf8_path.c_str(), &info) != 0) {
      if (error) *error = "Could not create directory " + utf8_path;
      return false;
    }
    if (S_ISDIR(info.st_mode)) return true;
    if (error) {
      *error = "Could not create directory " + utf8_path +
               ": non-directory already exists";
    }
    return false;
  }
  if (error) *error = "Could not create directory " + utf8_path;
  return false;
}

}  // namespace firebase

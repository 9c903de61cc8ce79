/*
 * Joins an application name to the platform's local data folder. The name is checked first, then
 * FindLocalDataFolder supplies the folder, and the name is either created level by level or
 * appended in one piece. Paths are wide strings inside and become UTF-8 on return.
 */
#include "firebase_app/support/app_data_dir.h"

#include <cstring>

#include "firebase_app/support/local_data_folder.h"
#include "firebase_app/support/text_conversion.h"

namespace firebase {

std::string AppDataDir(const char* app_name, bool should_create,
                       std::string* error) {
  if (app_name == nullptr || app_name[0] == '\0') {
    if (error) *error = "AppDataDir failed: no app_name provided";
    return std::string();
  }
  if (std::strchr(app_name, '\\') != nullptr) {
    if (error) {
      *error =
          "AppDataDir failed: app_name should not contain backward slashes";
    }
    return std::string();
  }
  std::wstring folder;
  if (!internal::FindLocalDataFolder(&folder, error)) return std::string();
  if (folder.empty()) return std::string();

  if (should_create) {
    std::wstring path = folder;
    const char* piece = app_name;
    // One piece per turn: "/x//a/" makes folder/x, then folder/x/a, as the empty pieces add
    // nothing.
    while (*piece != '\0') {
      const char* end = std::strchr(piece, '/');
      size_t length =
          end ? static_cast<size_t>(end - piece) : std::strlen(piece);
      if (length > 0) {
        path += L'/';
        path += Utf8ToNative(std::string(piece, length));
        // Parents must come first, because EnsureDirectory makes a single level; levels made
        // before a failure stay on disk.
        if (!EnsureDirectory(path, error)) return std::string();
      }
      piece += length;
      if (*piece == '/') ++piece;
    }
    return NativeToUtf8(path, error);
  }

  std::wstring name = Utf8ToNative(app_name, error);
  if (name.empty()) return std::string();
  return NativeToUtf8(folder + L'/' + name, error);
}

}  // namespace firebase

/*
 * Supplies the Windows half of the data directory code: the known-folder lookup and the creation
 * of one directory level. Both work on wide strings through the Win32 calls and use UTF-8 only for
 * error texts.
 */
#include "firebase_app/support/app_data_dir.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "firebase_app/support/local_data_folder.h"
#include "firebase_app/support/text_conversion.h"

namespace firebase {
namespace internal {

bool FindLocalDataFolder(std::wstring* folder, std::string* error) {
  PWSTR path = nullptr;
  HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  // The text is copied into the string here, before the buffer is freed.
  if (SUCCEEDED(result) && path != nullptr) *folder = path;
  // The buffer is ours to free whether or not the call succeeded.
  CoTaskMemFree(path);
  // The code is printed as a signed decimal, so a failure shows as a negative number: 0x80004005
  // becomes -2147467259.
  if (FAILED(result)) {
    if (error) {
      *error =
          "Failed to find the local application data directory (error code: " +
          std::to_string(static_cast<long>(result)) + ")";
    }
    return false;
  }
  return true;
}

}  // namespace internal

bool EnsureDirectory(const std::wstring& path, std::string* error) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // This error is given for files as well as directories, so the attributes must tell which one
  // holds the name.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (error) *error = "Could not create directory " + NativeToUtf8(path);
      return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    if (error) {
      *error = "Could not create directory " + NativeToUtf8(path) +
               ": non-directory already exists";
    }
    return false;
  }
  if (error) *error = "Could not create directory " + NativeToUtf8(path);
  return false;
}

}  // namespace firebase

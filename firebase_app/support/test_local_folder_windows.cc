#include "firebase_app/support/test_local_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "firebase_app/support/text_conversion.h"

namespace firebase {

// The real folder is used: a per-process registry redirection would only
// take effect in the next process.
TestLocalFolder::TestLocalFolder() {
  PWSTR path = nullptr;
  if (SUCCEEDED(
          SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    folder_ = NativeToUtf8(path);
  }
  CoTaskMemFree(path);
  std::random_device random;
  std::filesystem::path base = std::filesystem::u8path(folder_);
  do {
    unique_name_ = "corvane-app-data-test-" + std::to_string(random());
  } while (std::filesystem::exists(base / unique_name_));
}

TestLocalFolder::~TestLocalFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::u8path(folder_) / std::filesystem::u8path(unique_name_),
      ignored);
}

}  // namespace firebase

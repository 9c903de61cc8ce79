/*
 * Points XDG_DATA_HOME at a fresh temporary directory while the object lives, then restores or
 * unsets the variable and deletes the directory.
 */
#include "firebase_app/support/test_local_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace firebase {

TestLocalFolder::TestLocalFolder() : unique_name_("corvane-app-data-test") {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvane-xdg-XXXXXX").string();
  folder_ = mkdtemp(&pattern[0]);
  const char* data_home = getenv("XDG_DATA_HOME");
  had_data_home_ = data_home != nullptr;
  // Copied before setenv runs, since that call may invalidate the pointer from getenv.
  if (had_data_home_) saved_data_home_ = data_home;
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
}

TestLocalFolder::~TestLocalFolder() {
  if (had_data_home_) {
    setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace firebase

#ifndef FIREBASE_APP_TEMP_DIR_FOR_TEST_H_
#define FIREBASE_APP_TEMP_DIR_FOR_TEST_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace firebase {

// For tests: a fresh directory under the system's temporary folder, removed
// with its content on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("corvane-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The path of `name` (UTF-8) in the directory, as UTF-8 text.
  std::string Utf8(const std::string& name) const {
    return (path_ / std::filesystem::u8path(name)).u8string();
  }

  // Writes `content` as the file `name` (UTF-8) in the directory; returns its
  // path.
  std::filesystem::path WriteFile(const std::string& name,
                                  const std::string& content) const {
    std::filesystem::path file = path_ / std::filesystem::u8path(name);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_TEMP_DIR_FOR_TEST_H_

#ifndef FIREBASE_APP_HEARTBEAT_HEARTBEAT_FOLDER_FOR_TEST_H_
#define FIREBASE_APP_HEARTBEAT_HEARTBEAT_FOLDER_FOR_TEST_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "firebase_app/heartbeat/heartbeat_storage.h"
#include "firebase_app/support/test_local_folder.h"

namespace firebase {
namespace heartbeat {

// For tests: a heartbeat folder of their own under the local application
// data folder (see TestLocalFolder), removed with everything in it on
// destruction. Storage objects find it through directory_name().
class HeartbeatFolderForTest {
 public:
  HeartbeatFolderForTest()
      : directory_name_(local_.unique_name() + "/" + kHeartbeatDirectoryName) {}

  HeartbeatFolderForTest(const HeartbeatFolderForTest&) = delete;
  HeartbeatFolderForTest& operator=(const HeartbeatFolderForTest&) = delete;

  // For the storage's `directory_name`.
  const std::string& directory_name() const { return directory_name_; }

  // The level below the local folder that holds the heartbeat folder.
  std::filesystem::path parent() const {
    return std::filesystem::u8path(local_.folder()) /
           std::filesystem::u8path(local_.unique_name());
  }
  std::filesystem::path directory() const {
    return parent() / kHeartbeatDirectoryName;
  }
  // The file of an identifier without removed characters.
  std::filesystem::path File(const std::string& identifier) const {
    return directory() / std::filesystem::u8path("heartbeats-" + identifier);
  }

  // The file's path as the storage reports it: the folder as the system
  // gives it, then "/"-separated levels.
  std::string FilePath(const std::string& identifier) const {
    return local_.folder() + "/" + directory_name_ + "/heartbeats-" +
           identifier;
  }

  // The names in the heartbeat folder, sorted.
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(directory(), error)) {
      names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }
  static void WriteBytes(const std::filesystem::path& file,
                         const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  TestLocalFolder local_;
  std::string directory_name_;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_HEARTBEAT_FOLDER_FOR_TEST_H_

#ifndef FIREBASE_APP_SUPPORT_TEST_LOCAL_FOLDER_H_
#define FIREBASE_APP_SUPPORT_TEST_LOCAL_FOLDER_H_

#include <string>

namespace firebase {

// For tests of AppDataDir: provides the local application data folder that
// AppDataDir will use, and a first-level name unique to this object under
// which a test creates what it needs. The destructor removes that subtree
// and restores whatever it changed. On POSIX hosts the folder is a fresh
// temporary directory installed as $XDG_DATA_HOME; on Windows it is the
// user's real folder (under Wine, the tree's private prefix).
class TestLocalFolder {
 public:
  TestLocalFolder();
  ~TestLocalFolder();

  TestLocalFolder(const TestLocalFolder&) = delete;
  TestLocalFolder& operator=(const TestLocalFolder&) = delete;

  // The folder as AppDataDir reports it (UTF-8, platform separators).
  const std::string& folder() const { return folder_; }
  // A name not yet present in the folder.
  const std::string& unique_name() const { return unique_name_; }

 private:
  std::string folder_;
  std::string unique_name_;
  std::string saved_data_home_;
  bool had_data_home_ = false;
};

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_TEST_LOCAL_FOLDER_H_

/*
 * Runs AppDataDir and EnsureDirectory against the real file system, below the folder that the
 * fixture's TestLocalFolder reports. Each test builds its names from the fixture's unique name,
 * then compares the returned text and the error text and mostly looks at the disk as well. The
 * expected paths are joined with "/" on every platform.
 */
#include "firebase_app/support/app_data_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "firebase_app/support/test_local_folder.h"
#include "firebase_app/support/text_conversion.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

namespace fs = std::filesystem;

// Builds both views of a test directory: Name gives the text to pass to AppDataDir, and OnDisk
// gives the full path to look up with std::filesystem.
class AppDataDirTest : public testing::Test {
 protected:
  // The path of `relative` ('/'-separated, below the unique name) on disk.
  fs::path OnDisk(const std::string& relative = "") const {
    return fs::u8path(local_.folder() + "/" + local_.unique_name() +
                      (relative.empty() ? "" : "/" + relative));
  }
  std::string Name(const std::string& rest) const {
    return local_.unique_name() + rest;
  }

  TestLocalFolder local_;
};

TEST_F(AppDataDirTest, CreatesEveryLevelAndDropsEmptyOnes) {
  struct Case {
    std::string name;
    std::string expected_tail;
  };
  // The second row starts with a slash, doubles one and ends with one, yet must give the same
  // directory as the first. The third has non-ASCII UTF-8 bytes, which must survive the conversion
  // to wide text and back.
  const Case cases[] = {
      {Name("/a/b"), "/" + Name("/a/b")},
      {"/" + Name("//a/b/"), "/" + Name("/a/b")},
      {Name("/\xC3\xA9t\xC3\xA9"), "/" + Name("/\xC3\xA9t\xC3\xA9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(AppDataDir(c.name.c_str(), true, &error),
              local_.folder() + c.expected_tail);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(
        fs::is_directory(fs::u8path(local_.folder() + c.expected_tail)));
  }
  // The level in between must be a directory too, not only the last one.
  EXPECT_TRUE(fs::is_directory(OnDisk("a")));
}

TEST_F(AppDataDirTest, WithoutCreationAppendsTheNameUnchanged) {
  std::string error;
  EXPECT_EQ(AppDataDir(Name("/x").c_str(), false, &error),
            local_.folder() + "/" + Name("/x"));
  // The doubled and trailing slashes stay, unlike in creating mode, where the path is rebuilt from
  // its pieces.
  EXPECT_EQ(AppDataDir(Name("//y/").c_str(), false, &error),
            local_.folder() + "/" + Name("//y/"));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(OnDisk()));
}

TEST_F(AppDataDirTest, RefusesMissingNamesAndBackslashes) {
  struct Case {
    const char* name;
    const char* error;
  };
  // Held in a variable because the table below keeps only a pointer to its text.
  const std::string with_backslash = Name("\\a");
  const Case cases[] = {
      {nullptr, "AppDataDir failed: no app_name provided"},
      {"", "AppDataDir failed: no app_name provided"},
      {with_backslash.c_str(),
       "AppDataDir failed: app_name should not contain backward slashes"},
  };
  for (const Case& c : cases) {
    // The name is checked before should_create is looked at, so both modes must refuse alike.
    for (bool create : {true, false}) {
      std::string error;
      EXPECT_EQ(AppDataDir(c.name, create, &error), "");
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(AppDataDir(c.name, create), "");  // No error text wanted.
    }
  }
  EXPECT_FALSE(fs::exists(OnDisk()));
}

TEST_F(AppDataDirTest, FileInTheWayOfALevelIsReported) {
  fs::create_directory(OnDisk());
  // The temporary stream closes at the end of the statement, so the file exists before AppDataDir
  // runs.
  std::ofstream(OnDisk("a")) << "not a directory";
  std::string error;
  EXPECT_EQ(AppDataDir(Name("/a/b").c_str(), true, &error), "");
  // The message names level "a", where creation stopped, and not the full path asked for.
  EXPECT_EQ(error, "Could not create directory " + local_.folder() + "/" +
                       Name("/a") + ": non-directory already exists");
}

TEST_F(AppDataDirTest, EnsureDirectoryAcceptsAnExistingDirectoryOnly) {
  const std::wstring folder = Utf8ToNative(local_.folder());
  const std::wstring dir = folder + L"/" + Utf8ToNative(local_.unique_name());
  // A marker text shows that success leaves the caller's error string alone.
  std::string error = "untouched";
  EXPECT_TRUE(EnsureDirectory(dir, &error));
  EXPECT_TRUE(EnsureDirectory(dir, &error));  // Exists already.
  EXPECT_EQ(error, "untouched");

  // The parent does not exist either, and EnsureDirectory makes one level only, so this must fail.
  const std::wstring nested = dir + L"/missing/child";
  EXPECT_FALSE(EnsureDirectory(nested, &error));
  EXPECT_EQ(error, "Could not create directory " + NativeToUtf8(nested));
}

}  // namespace
}  // namespace firebase

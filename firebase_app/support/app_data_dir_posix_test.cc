// The local data folder lookup of POSIX hosts: $XDG_DATA_HOME, else
// $HOME/.local/share.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "firebase_app/support/app_data_dir.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

// Sets or unsets one environment variable and restores it on destruction.
class ScopedEnv {
 public:
  // The old value is copied, because the pointer from getenv may not survive the setenv or
  // unsetenv below.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    // Kept apart from the text, so that a variable that was set but empty is restored as empty and
    // not removed.
    had_value_ = old != nullptr;
    if (had_value_) old_value_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_value_) {
      setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_value_;
  bool had_value_ = false;
};

// Gives each test a fresh temporary root holding a home folder with .local/share and a separate
// xdg folder, and removes the whole tree afterwards.
class LocalDataFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-home-XXXXXX")
            .string();
    // mkdtemp writes the final name over the X characters, so it needs the writable buffer of the
    // string.
    root_ = mkdtemp(&pattern[0]);
    std::filesystem::create_directories(root_ + "/home/.local/share");
    std::filesystem::create_directories(root_ + "/xdg");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(LocalDataFolderTest, FollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;       // Relative to root_, or null to unset.
    const char* home;      // Relative to root_, or null to unset.
    std::string expected;  // Relative to root_; empty for a failure.
    std::string error;
  };
  // The -2 is the negated ENOENT, reported both for a folder that is missing and for variables
  // that are both unset.
  const char kNotFound[] =
      "Failed to find the local application data directory (error code: -2)";
  // The "/missing" row with a valid home shows that a set XDG_DATA_HOME is final: a bad value
  // fails and does not fall back to HOME.
  const Case cases[] = {
      {"/xdg", "/home", "/xdg/app", ""},
      {"", "/home", "/home/.local/share/app", ""},
      {nullptr, "/home", "/home/.local/share/app", ""},
      {"/missing", "/home", "", kNotFound},
      {nullptr, "/missing", "", kNotFound},
      {nullptr, nullptr, "", kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.xdg ? c.xdg : "(unset)") << " "
                                    << (c.home ? c.home : "(unset)"));
    // An empty value must stay empty here; with root_ in front it would name an existing folder
    // and the fallback to HOME would go untested.
    std::string xdg = c.xdg ? (c.xdg[0] ? root_ + c.xdg : "") : "";
    std::string home = c.home ? root_ + c.home : "";
    // Both guards live for one turn of the loop, so each case starts from the original
    // environment.
    ScopedEnv xdg_env("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
    ScopedEnv home_env("HOME", c.home ? home.c_str() : nullptr);
    std::string error;
    std::string dir = AppDataDir("app", false, &error);
    EXPECT_EQ(dir, c.expected.empty() ? "" : root_ + c.expected);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace firebase

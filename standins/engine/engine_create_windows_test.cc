/*
 * Exercises engine creation and destruction through the C interface against bundles of files on
 * disk. Each test builds a TestBundle under a per-process name, points a Paths at it and passes
 * the resulting properties to FlutterDesktopEngineCreate. The failure tests first spoil one thing,
 * then expect a null engine and check the text captured from stderr. Paths owns the strings that
 * the properties point into, so it has to stay alive until the create call has returned.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "flutter/flutter_windows.h"
#include "standins/engine/test_bundle_windows.h"
#include "standins/engine/test_control.h"

namespace {

using corvane_test::TestBundle;

// The process id keeps test processes that run at the same time out of each other's directories:
// in process 1234, engine_complete becomes engine_complete_1234.
std::wstring Unique(const wchar_t* name) {
  return std::wstring(name) + L"_" + std::to_wstring(GetCurrentProcessId());
}

// Properties naming |directory|'s three entries.
struct Paths {
  explicit Paths(const std::wstring& directory)
      : assets(directory + L"\\flutter_assets"),
        icu(directory + L"\\icudtl.dat"),
        aot(directory + L"\\app.so") {}

  // The result borrows the c_str() pointers of this object, so calling this on a temporary Paths
  // would leave them dangling. Value initialization zeroes the fields that are not set here.
  FlutterDesktopEngineProperties Properties() const {
    FlutterDesktopEngineProperties properties = {};
    properties.assets_path = assets.c_str();
    properties.icu_data_path = icu.c_str();
    properties.aot_library_path = aot.c_str();
    properties.entrypoint_name = "";
    return properties;
  }

  std::wstring assets;
  std::wstring icu;
  std::wstring aot;
};

TEST(EngineCreateTest, CreatesFromCompleteBundleAndKeepsOptions) {
  TestBundle bundle(Unique(L"engine_complete"));
  ASSERT_TRUE(bundle.ok());
  Paths paths(bundle.directory());
  FlutterDesktopEngineProperties properties = paths.Properties();
  // Two different values, one of them negative, so swapped options or a lost sign would show.
  properties.engine_option_1 = 3;
  properties.engine_option_2 = -4;
  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(CorvaneTestIsEngineAlive(engine));
  EXPECT_EQ(CorvaneTestGetEngineOption(engine, 1), 3);
  EXPECT_EQ(CorvaneTestGetEngineOption(engine, 2), -4);
  EXPECT_TRUE(FlutterDesktopEngineDestroy(engine));
  EXPECT_FALSE(CorvaneTestIsEngineAlive(engine));
}

TEST(EngineCreateTest, MissingEntryFailsWithOneLineNamingIt) {
  struct Case {
    const wchar_t* entry;
    bool directory;
    const char* expected;
  };
  const Case cases[] = {
      {L"flutter_assets", true, "flutter_windows: asset directory not found: "},
      {L"icudtl.dat", false, "flutter_windows: ICU data file not found: "},
      {L"app.so", false, "flutter_windows: AOT library not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TestBundle bundle(Unique(L"engine_missing"));
    ASSERT_TRUE(bundle.ok());
    const std::wstring entry = bundle.directory() + L"\\" + c.entry;
    // RemoveDirectoryW succeeds only on an empty directory, so this relies on the bundle's asset
    // directory having no content.
    ASSERT_TRUE(c.directory ? RemoveDirectoryW(entry.c_str())
                            : DeleteFileW(entry.c_str()));
    Paths paths(bundle.directory());
    FlutterDesktopEngineProperties properties = paths.Properties();
    testing::internal::CaptureStderr();
    EXPECT_EQ(FlutterDesktopEngineCreate(&properties), nullptr);
    const std::string output = testing::internal::GetCapturedStderr();
    // Position 0 means that nothing is printed ahead of the message; the path after the prefix is
    // not compared. The newline count of 1 rules out a second line.
    EXPECT_EQ(output.find(c.expected), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    if (c.directory) {
      CreateDirectoryW(entry.c_str(), nullptr);
    }
  }
}

TEST(EngineCreateTest, AotLibraryThatIsNoDllFails) {
  TestBundle bundle(Unique(L"engine_not_dll"));
  ASSERT_TRUE(bundle.ok());
  Paths paths(bundle.directory());
  // CREATE_ALWAYS empties the bundle's app.so but leaves it in place, so creation has to fail at
  // loading the library and not at finding it.
  HANDLE file = CreateFileW(paths.aot.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "not a library", 13, &written, nullptr);
  // The handle was opened with share mode 0. Left open, it would keep the loader from opening the
  // file, and the test would pass for the wrong reason.
  CloseHandle(file);
  FlutterDesktopEngineProperties properties = paths.Properties();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FlutterDesktopEngineCreate(&properties), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(
                "flutter_windows: AOT library could not be loaded"),
            0u);
}

TEST(EngineCreateTest, RelativePathsResolveAgainstTheExecutablesDirectory) {
  const std::wstring name = Unique(L"engine_relative");
  TestBundle bundle(name, corvane_test::ExecutableDirectory());
  ASSERT_TRUE(bundle.ok());
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // With the current directory moved elsewhere, the bare bundle name is found only if it is
  // resolved against the executable's directory.
  ASSERT_TRUE(SetCurrentDirectoryW(temp));

  Paths paths(name);
  FlutterDesktopEngineProperties properties = paths.Properties();
  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
  // Restored ahead of the assertion, which returns from the test on failure and would leave later
  // tests in the temp directory.
  SetCurrentDirectoryW(saved);
  ASSERT_NE(engine, nullptr);
  FlutterDesktopEngineDestroy(engine);
}

TEST(EngineCreateTest, InvalidArgumentArrayIsRefused) {
  TestBundle bundle(Unique(L"engine_bad_args"));
  ASSERT_TRUE(bundle.ok());
  Paths paths(bundle.directory());
  FlutterDesktopEngineProperties properties = paths.Properties();
  // A count of 2 promises two strings that the null array cannot supply.
  properties.entrypoint_argc = 2;
  properties.entrypoint_argv = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FlutterDesktopEngineCreate(&properties), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "flutter_windows: invalid entrypoint arguments.\n");
}

}  // namespace

/*
 * Checks that a project reaches the engine unchanged and that the engine ends only with its
 * current owner. The tests start wrappers on a test bundle, then ask the test controls what the
 * engine received and whether a handle is still alive. Handles are kept outside the inner scopes
 * so that they can be queried after the wrapper is gone.
 */
#include "flutter/flutter_engine.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/engine_project.h"
#include "standins/engine/test_bundle_windows.h"
#include "standins/engine/test_control.h"

namespace flutter {
namespace {

using corvane_test::TestBundle;

// The process id keeps test processes that run at the same time from using the same bundle name.
std::wstring Unique(const wchar_t* name) {
  return std::wstring(name) + L"_" + std::to_wstring(GetCurrentProcessId());
}

TEST(EngineProjectTest, PathsArePlainConcatenations) {
  EngineProject project(L"data");
  EXPECT_EQ(project.assets_directory(), L"data\\flutter_assets");
  EXPECT_EQ(project.icu_data_file(), L"data\\icudtl.dat");
  EXPECT_EQ(project.aot_library_file(), L"data\\app.so");
  EXPECT_EQ(project.entrypoint_name(), "");
  EXPECT_TRUE(project.entrypoint_arguments().empty());
  EXPECT_EQ(project.engine_option_1(), 0);
  EXPECT_EQ(project.engine_option_2(), 0);
  project.SetEntrypointArguments({"a", "b"});
  EXPECT_EQ(project.entrypoint_arguments(),
            (std::vector<std::string>{"a", "b"}));
}

TEST(FlutterEngineTest, PropertiesRecordCarriesTheProject) {
  TestBundle bundle(Unique(L"flutter_engine_record"));
  ASSERT_TRUE(bundle.ok());
  const std::vector<std::vector<std::string>> argument_sets = {{},
                                                               {"one", "two"}};
  for (const std::vector<std::string>& arguments : argument_sets) {
    SCOPED_TRACE(arguments.size());
    EngineProject project(bundle.directory());
    project.SetEntrypointArguments(arguments);
    FlutterEngine engine(project);
    FlutterDesktopEngineProperties record;
    ASSERT_TRUE(CorvaneTestGetLastEngineProperties(&record));
    // These compare addresses, not text: the record has to point into the project's own strings,
    // which shows that nothing was copied on the way.
    EXPECT_EQ(record.assets_path, project.assets_directory().c_str());
    EXPECT_EQ(record.icu_data_path, project.icu_data_file().c_str());
    EXPECT_EQ(record.aot_library_path, project.aot_library_file().c_str());
    ASSERT_NE(record.entrypoint_name, nullptr);
    EXPECT_EQ(record.entrypoint_name, project.entrypoint_name().c_str());
    EXPECT_EQ(record.entrypoint_argc, static_cast<int32_t>(arguments.size()));
    if (arguments.empty()) {
      EXPECT_EQ(record.entrypoint_argv, nullptr);
    } else {
      // The array was local to the FlutterEngine constructor and is gone by now, so its pointer is
      // tested for null and never read.
      EXPECT_NE(record.entrypoint_argv, nullptr);
    }
    EXPECT_EQ(record.engine_option_1, 0);
    EXPECT_EQ(record.engine_option_2, 0);
    // Starts as all ones so that a zero can only come from the record. On 64-bit, four pointers
    // and the count take 4 * 8 + 4 = 36 bytes, which is where the padding begins.
    uint32_t padding = 0xffffffff;
    std::memcpy(&padding, reinterpret_cast<const uint8_t*>(&record) + 36,
                sizeof(padding));
    EXPECT_EQ(padding, 0u) << "the four bytes after the argument count";
  }
}

TEST(FlutterEngineTest, OwnedEngineEndsWithTheWrapper) {
  TestBundle bundle(Unique(L"flutter_engine_owned"));
  ASSERT_TRUE(bundle.ok());
  FlutterDesktopEngineRef handle = nullptr;
  {
    // The temporary project lives to the end of this statement, which covers the constructor that
    // reads it.
    FlutterEngine engine{EngineProject(bundle.directory())};
    handle = CorvaneTestGetLatestEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(engine.GetMessenger(), nullptr);
    engine.ReloadSystemFonts();
    EXPECT_EQ(CorvaneTestGetReloadSystemFontsCount(handle), 1);
    EXPECT_NE(engine.GetPluginRegistrar("Plugin"), nullptr);
  }
  EXPECT_FALSE(CorvaneTestIsEngineAlive(handle));
}

TEST(FlutterEngineTest, HandedOverEngineIsNotDestroyedByTheWrapper) {
  TestBundle bundle(Unique(L"flutter_engine_handed"));
  ASSERT_TRUE(bundle.ok());
  FlutterDesktopEngineRef handle = nullptr;
  {
    FlutterEngine engine{EngineProject(bundle.directory())};
    handle = engine.HandOverEngine();
    EXPECT_NE(engine.GetPluginRegistrar("Plugin"), nullptr)
        << "the wrapper keeps the handle after the hand-over";
  }
  ASSERT_TRUE(CorvaneTestIsEngineAlive(handle));
  // The wrapper left the engine running, so the test has to end it itself.
  EXPECT_TRUE(FlutterDesktopEngineDestroy(handle));
}

TEST(FlutterEngineTest, EngineThatFailedToStartHasNoRegistrars) {
  // Creation may print errors of its own; this first capture discards them so that the second
  // holds only the registrar's message.
  testing::internal::CaptureStderr();
  FlutterEngine engine{EngineProject(L"Z:\\no\\such\\bundle")};
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.GetPluginRegistrar("Plugin"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; "
            "call Run first.\n");
}

}  // namespace
}  // namespace flutter

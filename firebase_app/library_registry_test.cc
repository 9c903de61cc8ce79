/*
 * Drives the process-wide library table through its public calls and checks what comes out: the
 * user-agent text, looked-up versions and logged warnings. The table outlives a single test, so
 * the fixture deletes it before and after, and loops over cases delete it again between rounds.
 * Warnings are compared as complete lists, so an extra message fails a test just as a missing one
 * does.
 */
#include "firebase_app/library_registry.h"

#include <string>
#include <thread>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;

// Every test starts and ends without a registry, the state at process start.
class LibraryRegistryTest : public testing::Test {
 protected:
  void SetUp() override { DeleteLibraryRegistry(); }
  void TearDown() override { DeleteLibraryRegistry(); }

  // Copies the text at once, because deleting the registry invalidates what App::GetUserAgent
  // returned.
  std::string UserAgent() const { return App::GetUserAgent(); }

  ScopedLogCapture capture_;
};

TEST_F(LibraryRegistryTest, EmptyRegistryHasAnEmptyUserAgent) {
  EXPECT_EQ(UserAgent(), "");
  EXPECT_EQ(GetLibraryVersion("fire-cpp"), "");
}

TEST_F(LibraryRegistryTest,
       UserAgentListsEntriesInByteOrderWithoutTrailingBlank) {
  App::RegisterLibrary("b", "1");
  EXPECT_EQ(UserAgent(), "b/1");
  App::RegisterLibrary("ab", "2");
  App::RegisterLibrary("a-b", "3");
  App::RegisterLibrary("a", "");
  App::RegisterLibrary("B", "4");
  App::RegisterLibrary("\xC3\xA9", "5");  // Sorts after every ASCII name.
  // Names are compared alone, not as joined name/version text: '-' (0x2D) is below '/' (0x2F), so
  // joined tokens would put a-b/3 ahead of a/.
  EXPECT_EQ(UserAgent(), "B/4 a/ a-b/3 ab/2 b/1 \xC3\xA9/5");
  EXPECT_EQ(GetLibraryVersion("ab"), "2");
  // An empty version looks the same as an unregistered name here; the "a/" in the user agent is
  // what tells them apart.
  EXPECT_EQ(GetLibraryVersion("a"), "");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(LibraryRegistryTest, ReRegistrationWarnsOnlyWhenAVersionIsReplaced) {
  App::RegisterLibrary("a", "1");
  App::RegisterLibrary("a", "1");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());

  App::RegisterLibrary("a", "2");
  EXPECT_EQ(UserAgent(), "a/2");
  // Versions are compared as text, so 2 and 2.0 differ and this warns.
  App::RegisterLibrary("a", "2.0");
  EXPECT_EQ(UserAgent(), "a/2.0");
  // An empty new version replaces a non-empty one with the warning too.
  App::RegisterLibrary("a", "");
  EXPECT_EQ(UserAgent(), "a/");
  const std::vector<Entry> expected = {
      {kLogLevelWarning,
       "Library a is already registered with version 1. This will be "
       "overridden with version 2."},
      {kLogLevelWarning,
       "Library a is already registered with version 2. This will be "
       "overridden with version 2.0."},
      {kLogLevelWarning,
       "Library a is already registered with version 2.0. This will be "
       "overridden with version ."},
  };
  EXPECT_EQ(capture_.entries(), expected);
}

TEST_F(LibraryRegistryTest, EmptyVersionIsReplacedSilently) {
  App::RegisterLibrary("a", "");
  EXPECT_EQ(UserAgent(), "a/");
  App::RegisterLibrary("a", "1");
  EXPECT_EQ(UserAgent(), "a/1");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(LibraryRegistryTest, DefaultsAndThePluginGiveTheProductUserAgent) {
  App::RegisterLibrary("flutter-fire-core", "4.14.0");
  RegisterDefaultLibraries();
  // The order of registration leaves no trace: the plugin came first but sorts last, as "fl"
  // follows "fi". The core version and build entries are spelled out, so a change to those
  // defaults needs a change here.
  EXPECT_EQ(UserAgent(),
            "fire-cpp/13.11.0 fire-cpp-arch/x86_64 "
            "fire-cpp-buildsrc/github_action_built fire-cpp-os/windows "
            "fire-cpp-stl/MD flutter-fire-core/4.14.0");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(LibraryRegistryTest, DefaultsAreRegisteredOncePerRegistry) {
  RegisterDefaultLibraries();
  App::RegisterLibrary("fire-cpp", "1.0");
  // Drops the warning from replacing the default version. A second run of the defaults that took
  // effect would then show up twice, as version 13.11.0 and as a new warning.
  capture_.Clear();
  RegisterDefaultLibraries();
  EXPECT_EQ(GetLibraryVersion("fire-cpp"), "1.0");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());

  // A fresh registry registers them again; plugin entries are gone.
  App::RegisterLibrary("flutter-fire-core", "4.14.0");
  DeleteLibraryRegistry();
  EXPECT_EQ(UserAgent(), "");
  RegisterDefaultLibraries();
  EXPECT_EQ(GetLibraryVersion("fire-cpp"), "13.11.0");
  EXPECT_EQ(GetLibraryVersion("flutter-fire-core"), "");
}

TEST_F(LibraryRegistryTest, RegistersTheTokensOfAUserAgent) {
  struct Case {
    const char* user_agent;
    std::string expected;
  };
  // Slashes before a name are skipped, so //c/3 is c with version 3 and a bare slash yields
  // nothing. After the name the first slash splits: d//4 is d with version /4, and x without a
  // slash gets an empty version.
  const Case cases[] = {
      {"x/y/z", "x/y/z"}, {"x", "x/"},
      {"x/", "x/"},       {"  a/1   b/2 ", "a/1 b/2"},
      {"//c/3", "c/3"},   {"d//4", "d//4"},
      {"/ /", ""},        {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_agent);
    DeleteLibraryRegistry();
    RegisterLibrariesFromUserAgent(c.user_agent);
    EXPECT_EQ(UserAgent(), c.expected);
  }
  DeleteLibraryRegistry();
  RegisterLibrariesFromUserAgent("x/y/z");
  // The joined text reads the same wherever it is split, so this lookup is needed to prove the
  // split at the first slash.
  EXPECT_EQ(GetLibraryVersion("x"), "y/z");
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(LibraryRegistryTest, ReapplyingTheUserAgentChangesNothing) {
  RegisterDefaultLibraries();
  App::RegisterLibrary("flutter-fire-core", "4.14.0");
  App::RegisterLibrary("empty", "");
  const std::string before = UserAgent();
  capture_.Clear();
  // The user agent is valid input for this call: the tokens parse back to the stored names and
  // versions, "empty/" included, so nothing is replaced.
  RegisterLibrariesFromUserAgent(before.c_str());
  EXPECT_EQ(UserAgent(), before);
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(LibraryRegistryTest, UserAgentTokensOverrideWithAWarning) {
  App::RegisterLibrary("a", "1");
  RegisterLibrariesFromUserAgent("a/2 b/3");
  EXPECT_EQ(UserAgent(), "a/2 b/3");
  const std::vector<Entry> expected = {
      {kLogLevelWarning,
       "Library a is already registered with version 1. This will be "
       "overridden with version 2."}};
  EXPECT_EQ(capture_.entries(), expected);
}

TEST_F(LibraryRegistryTest, OutermostSdkIsTheFirstCandidateWithAVersion) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> libraries;
    std::string sdk;
    std::string version;
  };
  // Priority is unity, mono, cpp, whatever the order of registration. In the last case fire-unity
  // has an empty version and is passed over.
  const Case cases[] = {
      {{}, "", ""},
      {{{"fire-cpp", "13.11.0"}}, "fire-cpp", "13.11.0"},
      {{{"fire-cpp", "13.11.0"}, {"fire-mono", "6"}}, "fire-mono", "6"},
      {{{"fire-cpp", "13.11.0"}, {"fire-mono", "6"}, {"fire-unity", "7"}},
       "fire-unity",
       "7"},
      {{{"fire-cpp", "13.11.0"}, {"fire-unity", ""}}, "fire-cpp", "13.11.0"},
  };
  for (const Case& c : cases) {
    DeleteLibraryRegistry();
    for (const auto& library : c.libraries) {
      App::RegisterLibrary(library.first, library.second);
    }
    // Start values that are not empty prove that both outputs are overwritten even when no
    // candidate is found.
    std::string sdk = "stale";
    std::string version = "stale";
    GetOutermostSdkAndVersion(&sdk, &version);
    EXPECT_EQ(sdk, c.sdk);
    EXPECT_EQ(version, c.version);
  }
}

TEST_F(LibraryRegistryTest, ConcurrentRegistrationsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = "lib-" + std::to_string(t) + "-" + std::to_string(i);
        App::RegisterLibrary(name.c_str(), "1");
        // Keeps other threads from rebuilding the text while it is copied. App::GetUserAgent takes
        // the same lock again, which the registry allows.
        MutexLock lock(AppRegistryLock());
        std::string copy = App::GetUserAgent();
        // The "/1" ends the name, so lib-0-1 is not found by way of lib-0-10.
        EXPECT_NE(copy.find(name + "/1"), std::string::npos);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      std::string name = "lib-" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(GetLibraryVersion(name.c_str()), "1") << name;
    }
  }
}

}  // namespace
}  // namespace firebase

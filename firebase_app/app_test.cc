/*
 * Exercises creating, finding, listing and destroying Apps, through the App class and through the
 * registry functions beneath it. Apps, initializers, libraries and callback references are
 * process-wide state, so a fixture resets them around each test. Its helper creates Apps and notes
 * their names, which lets the fixture delete their heartbeat files afterwards. Tests may leave
 * Apps alive: the fixture destroys them and then expects the callback-module count to be back at
 * zero. Several tests compare the whole captured log, clearing it first where set-up lines would
 * get in the way. The last tests add a second thread or a dying child process.
 */
#include "firebase_app/app.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "firebase_app/app_initializer.h"
#include "firebase_app/app_peer_for_test.h"
#include "firebase_app/app_registry.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/callback_dispatcher.h"
#include "firebase_app/cleanup_notifier.h"
#include "firebase_app/heartbeat/date_provider.h"
#include "firebase_app/heartbeat/heartbeat_controller_peer_for_test.h"
#include "firebase_app/heartbeat/heartbeat_storage.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/support/test_local_folder.h"
#include "firebase_app/temp_dir_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;

// Fills in the ids that Create needs, so a non-empty key gives an App without any config file.
// Tests pass different keys to tell whose options an App kept.
AppOptions Options(const char* api_key) {
  AppOptions options;
  options.set_api_key(api_key);
  options.set_app_id("1:123:test:app");
  options.set_project_id("test-project-1");
  return options;
}

// Formats the address as the registry's log lines do: the low 32 bits, padded to eight digits, so
// 0x00007ff612345678 becomes "0x12345678". The longest result is ten characters and the
// terminator, which fits the buffer.
std::string Hex(const App* app) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x",
                static_cast<unsigned int>(reinterpret_cast<uintptr_t>(app)));
  return text;
}

// Every test starts and ends without Apps, initializers or a user-agent
// registry, and without a default configuration file.
class AppTest : public testing::Test {
 protected:
  // Points the default config path at this test's own temporary directory, which holds no file
  // until a test writes one, and drops libraries that earlier code in the process registered.
  AppTest() {
    AppOptions::SetDefaultConfigPath(
        (config_dir_.path().u8string() + "/").c_str());
    DeleteLibraryRegistry();
  }
  // The Apps must go first: each holds a callback-module reference, so the count is zero only
  // after them, and their destruction still calls the registered initializers. The members outlive
  // this body, so the log capture and the folders are still there meanwhile.
  ~AppTest() override {
    DestroyAllApps();
    EXPECT_EQ(callback::internal::ReferenceCount(), 0);
    ClearAppInitializerRegistryForTest();
    AppOptions::SetDefaultConfigPath("");
    DeleteLibraryRegistry();
    // On Windows the heartbeat folder is the user's own: remove what the
    // tests' Apps left there.
    std::error_code error;
    // The error_code overload keeps a missing file from throwing out of the destructor. Names
    // whose App was never created are therefore harmless here.
    for (const std::string& name : created_) {
      std::filesystem::remove(HeartbeatFile(name), error);
    }
  }

  // Notes the name before creating, so the file is removed whatever Create returns. The set has no
  // lock, so only the test's main thread may call this; other threads call App::Create and have
  // their names added after the join.
  App* Create(const AppOptions& options, const char* name) {
    created_.insert(name);
    return App::Create(options, name);
  }

  // The file name drops the full stops of the heartbeat identifier: App "x" without a package name
  // has the identifier ".x" and the file "heartbeats-x". For an App with a package name, pass the
  // stripped package name followed by the App's name.
  std::filesystem::path HeartbeatFile(const std::string& app_name) const {
    return std::filesystem::u8path(local_.folder()) /
           heartbeat::kHeartbeatDirectoryName /
           std::filesystem::u8path("heartbeats-" + app_name);
  }

  // Waits until the App's queued heartbeat tasks have run.
  static void WaitForHeartbeat(App* app) {
    // A failed ASSERT in this helper returns from the helper only; the calling test records the
    // failure and carries on.
    heartbeat::HeartbeatController* controller =
        AppPeerForTest::heartbeat_controller(*app);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(heartbeat::HeartbeatControllerPeerForTest(*controller)
                    .WaitForQueuedTasks());
  }

  TestLocalFolder local_;
  ScopedTempDir config_dir_;
  ScopedLogCapture capture_;
  std::set<std::string> created_;
};

// The Apps are created as default, b, a, an order that differs from the expected a, b, default, so
// a list in creation order would fail.
TEST_F(AppTest, GetAppsListsOthersByNameThenTheDefault) {
  App* default_app = Create(Options("test-api-key-1"), kDefaultAppName);
  App* b = Create(Options("test-api-key-2"), "b");
  App* a = Create(Options("test-api-key-3"), "a");
  ASSERT_TRUE(default_app && a && b);
  EXPECT_EQ(App::GetApps(), (std::vector<App*>{a, b, default_app}));
  EXPECT_EQ(App::GetInstance(), default_app);
  EXPECT_EQ(App::GetInstance("a"), a);
  EXPECT_EQ(App::GetInstance("c"), nullptr);
  EXPECT_EQ(GetAnyApp(), default_app);
  // One callback-module reference per App.
  EXPECT_EQ(callback::internal::ReferenceCount(), 3);
}

TEST_F(AppTest, SecondCreateOfANameReturnsTheFirstApp) {
  App* first = Create(Options("test-api-key-1"), "a");
  ASSERT_NE(first, nullptr);
  capture_.Clear();
  // The different key shows whose options survive. The exact log comparison below also proves that
  // the second call logs nothing but the warning, not even a creation line.
  EXPECT_EQ(Create(Options("test-api-key-2"), "a"), first);
  EXPECT_STREQ(first->options().api_key(), "test-api-key-1");
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelWarning,
                 "App a already created, options will not be applied."}}));
  EXPECT_EQ(App::GetApps().size(), 1u);
}

// Create looks the name up before the registry lock is taken, so two
// threads creating one name both reach the registry: it refuses the second.
TEST_F(AppTest, RegistryRefusesASecondAppOfATakenName) {
  App* first = Create(Options("test-api-key-1"), "a");
  ASSERT_NE(first, nullptr);
  // Builds an App that bypasses Create's name lookup, which stands in for the thread that loses
  // the race. AddApp can then be called on it directly.
  std::unique_ptr<App> second =
      AppPeerForTest::NewUnregistered("a", Options("test-api-key-2"));
  capture_.Clear();
  EXPECT_EQ(AddApp(second.get(), nullptr), nullptr);
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{{kLogLevelAssert, "!existing_app"}}));
  EXPECT_EQ(App::GetInstance("a"), first);
  EXPECT_EQ(App::GetApps(), std::vector<App*>{first});
  // Going, the refused App takes nothing of the first one's with it.
  second.reset();
  EXPECT_EQ(App::GetInstance("a"), first);
  EXPECT_STREQ(App::GetInstance("a")->options().api_key(), "test-api-key-1");
}

// A failed Create must leave nothing behind: no entry in the list, no App under the name and no
// callback-module reference.
TEST_F(AppTest, MissingIdsWithoutConfigFileCreateNothing) {
  AppOptions options = Options("");
  EXPECT_EQ(Create(options, "a"), nullptr);
  EXPECT_STREQ(options.api_key(), "");  // The caller's record is untouched.
  EXPECT_EQ(App::GetApps(), std::vector<App*>());
  EXPECT_EQ(FindAppByName("a"), nullptr);
  EXPECT_EQ(callback::internal::ReferenceCount(), 0);
  // Without arguments all the options have to come from the config file, so this fails too while
  // the directory is empty.
  EXPECT_EQ(App::Create(), nullptr);
  EXPECT_EQ(App::GetApps(), std::vector<App*>());
}

TEST_F(AppTest, MissingIdsAreCompletedFromTheConfigFile) {
  config_dir_.WriteFile("google-services.json", R"({
    "project_info": {"project_id": "test-project-2",
                     "project_number": "123"},
    "client": [{"client_info": {
                  "mobilesdk_app_id": "1:123:test:file",
                  "android_client_info": {"package_name": "com.example.test"}},
                "api_key": [{"current_key": "test-api-key-9"}]}]
  })");
  // The file also carries an app id, ending in "file" where the caller's ends in "app". The checks
  // below show that the file fills only what is missing: the key comes from it, the app id stays
  // the caller's.
  AppOptions options = Options("");
  App* app = Create(options, "a");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->options().api_key(), "test-api-key-9");
  EXPECT_STREQ(app->options().app_id(), "1:123:test:app");

  // Its heartbeat file: the package name without its full stops, then the
  // App's name.
  created_.insert(std::string("comexampletest") + kDefaultAppName);
  App* default_app = App::Create();
  ASSERT_NE(default_app, nullptr);
  EXPECT_STREQ(default_app->name(), kDefaultAppName);
  EXPECT_STREQ(default_app->options().project_id(), "test-project-2");
  EXPECT_STREQ(default_app->options().package_name(), "com.example.test");
}

// Creating b before a tells name order from creation order: GetAnyApp must pick a although b is
// older.
TEST_F(AppTest, WithoutDefaultAnyAppIsTheFirstByName) {
  App* b = Create(Options("test-api-key-1"), "b");
  App* a = Create(Options("test-api-key-2"), "a");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(GetAnyApp(), a);
  EXPECT_EQ(App::GetInstance(), nullptr);
  EXPECT_EQ(GetDefaultApp(), nullptr);
  EXPECT_EQ(App::GetApps(), (std::vector<App*>{a, b}));
}

TEST_F(AppTest, OnlyTheExactNameIsTheDefault) {
  // One name is a character longer than the default and one below is a character shorter, so a
  // comparison of prefixes in either direction would be caught.
  const std::string near_default = std::string(kDefaultAppName) + " ";
  App* app = Create(Options("test-api-key-1"), near_default.c_str());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(IsDefaultAppName(near_default.c_str()));
  EXPECT_FALSE(IsDefaultAppName("__FIRAPP_DEFAUL"));
  EXPECT_TRUE(IsDefaultAppName("__FIRAPP_DEFAULT"));
  EXPECT_EQ(App::GetInstance(), nullptr);
  EXPECT_EQ(GetAnyApp(), app);
}

TEST_F(AppTest, LastAppTakesTheUserAgentRegistryWithIt) {
  // Registered before there is an App, yet last in the user agent below: the string does not
  // follow the order of registration.
  App::RegisterLibrary("test-plugin", "1");
  App* a = Create(Options("test-api-key-1"), "a");
  App* b = Create(Options("test-api-key-2"), "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::string(App::GetUserAgent()),
            "fire-cpp/13.11.0 fire-cpp-arch/x86_64 "
            "fire-cpp-buildsrc/github_action_built fire-cpp-os/windows "
            "fire-cpp-stl/MD test-plugin/1");
  // Another App is still live, so the registry and the plugin's version must survive this
  // deletion; only deleting b empties them.
  delete a;
  EXPECT_EQ(GetLibraryVersion("test-plugin"), "1");
  delete b;
  EXPECT_EQ(callback::internal::ReferenceCount(), 0);
  EXPECT_EQ(std::string(App::GetUserAgent()), "");

  // A new App brings back the SDK's own libraries in a fresh registry. The plugin stays gone until
  // someone registers it again.
  App* c = Create(Options("test-api-key-3"), "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetLibraryVersion("fire-cpp"), "13.11.0");
  EXPECT_EQ(GetLibraryVersion("test-plugin"), "");
}

TEST_F(AppTest, DebugLinesTellCreationAndDeletionWithoutTheApiKey) {
  AppOptions options = Options("test-api-key-0001");
  options.set_database_url("https://db.example.com");
  options.set_messaging_sender_id("123");
  options.set_storage_bucket("bucket.example.com");
  App* app = Create(options, "a");
  ASSERT_NE(app, nullptr);
  // Taken while the App is alive, because the expected lines are put together after the deletion
  // and both carry this address.
  const std::string address = Hex(app);
  delete app;
  // The comparison is exact and in order, so one more log line during creation or deletion makes
  // this test fail and has to be added here.
  const std::vector<Entry> expected = {
      {kLogLevelDebug, "Creating Firebase App a for Firebase C++ 13.11.0"},
      {kLogLevelDebug, "Validating semaphore creation."},
      {kLogLevelDebug,
       "Added app name=a: options, api_key=...0001, app_id=1:123:test:app, "
       "database_url=https://db.example.com, messaging_sender_id=123, "
       "storage_bucket=bucket.example.com, project_id=test-project-1 (" +
           address + ")"},
      {kLogLevelDebug, "Deleting app a (" + address + ")"},
  };
  EXPECT_EQ(capture_.entries(), expected);
}

TEST_F(AppTest, ApiKeysAreRedactedToTheirLastFourCharacters) {
  EXPECT_EQ(internal::RedactApiKey(""), "");
  // Ten characters show nothing, while the fourteen of the next key show the last four, "ey-1".
  // The shortest key to show any thus has between eleven and fourteen.
  EXPECT_EQ(internal::RedactApiKey("test-key-1"), "...");
  EXPECT_EQ(internal::RedactApiKey("test-api-key-1"), "...ey-1");
}

TEST_F(AppTest, DestroyAllAppsGoesByNameWithTheDefaultLast) {
  Create(Options("test-api-key-1"), kDefaultAppName);
  Create(Options("test-api-key-2"), "b");
  Create(Options("test-api-key-3"), "a");
  capture_.Clear();
  DestroyAllApps();
  std::vector<std::string> deleted;
  for (const Entry& entry : capture_.entries()) {
    if (entry.message.rfind("Deleting app ", 0) == 0) {
      // "Deleting app " is 13 characters long, so the name starts at index 13 and runs to the next
      // space: in "Deleting app a (0x...)" that space is at 14, which leaves "a". Names containing
      // a space would be cut short.
      deleted.push_back(
          entry.message.substr(13, entry.message.find(' ', 13) - 13));
    }
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b", kDefaultAppName}));
  EXPECT_EQ(App::GetApps(), std::vector<App*>());
  EXPECT_EQ(App::GetInstance(), nullptr);
  EXPECT_EQ(callback::internal::ReferenceCount(), 0);
}

TEST_F(AppTest, EachAppHasAVerboseLoggerAndACleanupNotifier) {
  App* app = Create(Options("test-api-key-1"), "a");
  ASSERT_NE(app, nullptr);
  Logger* logger = FindAppLoggerByName("a");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->GetLogLevel(), kLogLevelVerbose);
  EXPECT_EQ(FindAppLoggerByName("b"), nullptr);

  CleanupNotifier* notifier = CleanupNotifier::FindByOwner(app);
  ASSERT_NE(notifier, nullptr);
  // Static because the cleanup lambda captures nothing; the assignment that follows resets it when
  // the test is repeated in one process.
  static int cleaned = 0;
  cleaned = 0;
  int object = 0;
  notifier->RegisterObject(&object, [](void* object) { ++cleaned; });
  delete app;
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(CleanupNotifier::FindByOwner(app), nullptr);
  EXPECT_EQ(FindAppLoggerByName("a"), nullptr);
}

TEST_F(AppTest, EnabledInitializersAreToldOfCreationAndDestruction) {
  // Static so that the captureless callbacks can reach it. The initializers are static as well,
  // since they are registered by address and stay registered until the fixture clears them.
  static std::vector<std::string> calls;
  calls.clear();
  static AppInitializer b = {
      "b",
      [](App* app) {
        calls.push_back(std::string("create b ") + app->name());
        return kInitResultFailedMissingDependency;
      },
      [](App* app) {
        calls.push_back(std::string("destroy b ") + app->name());
      },
      true};
  static AppInitializer a = {"a",
                             [](App* app) {
                               calls.push_back("create a");
                               return kInitResultSuccess;
                             },
                             [](App* app) { calls.push_back("destroy a"); },
                             false};
  RegisterAppInitializer(&b);
  RegisterAppInitializer(&a);
  App* app = Create(Options("test-api-key-1"), "x");
  ASSERT_NE(app, nullptr);
  // The failure that b reports is only recorded: the App is still created, and b is still told of
  // its destruction. The disabled a leaves neither a result nor a call.
  EXPECT_EQ(
      app->init_results(),
      (std::map<std::string, int>{{"b", kInitResultFailedMissingDependency}}));
  delete app;
  EXPECT_EQ(calls, (std::vector<std::string>{"create b x", "destroy b x"}));
}

TEST_F(AppTest, HeartbeatIdentifierIsPackageDotName) {
  AppOptions options = Options("test-api-key-1");
  // Without a package name the full stop remains, which is why the next test opens its storage
  // under ".x".
  EXPECT_EQ(internal::HeartbeatIdentifier(options, "x"), ".x");
  options.set_package_name("com.example.app");
  EXPECT_EQ(internal::HeartbeatIdentifier(options, "x"), "com.example.app.x");
}

TEST_F(AppTest, NewAppLogsTodaysHeartbeatInItsOwnFile) {
  // Midnight may pass meanwhile: the App's day is one of the two.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  App* app = Create(Options("test-api-key-1"), "x");
  ASSERT_NE(app, nullptr);
  // The heartbeat is written on the App's own thread, so reading the file before its queue has
  // drained could find nothing there.
  WaitForHeartbeat(app);
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  Logger logger(SystemLogger::Get());
  // A second storage object with the App's identifier reads the same file the App wrote,
  // independently of its controller.
  heartbeat::HeartbeatStorage storage(".x", logger);
  EXPECT_EQ(std::filesystem::u8path(storage.filename()), HeartbeatFile("x"));
  heartbeat::HeartbeatLog log;
  ASSERT_TRUE(storage.Read(&log));
  EXPECT_TRUE(log.last_logged_date == heartbeat::FormatUtcDate(before) ||
              log.last_logged_date == heartbeat::FormatUtcDate(after))
      << log.last_logged_date;
  ASSERT_EQ(log.heartbeats.size(), 1u);
  // Searching backwards from position 0 matches only at the start, so this tests a prefix. The
  // space after the version keeps a longer version from passing.
  EXPECT_EQ(log.heartbeats.begin()->first.rfind("fire-cpp/13.11.0 ", 0), 0u)
      << log.heartbeats.begin()->first;
}

// Under TSan: libraries registered while the heartbeat thread copies the
// user agent, and Apps created and listed on two threads at once.
TEST_F(AppTest, AppsAndLibrariesMayChangeWhileHeartbeatsRun) {
  // An ASSERT that fails in this lambda ends only the thread's function, after which the join and
  // the final count still run.
  std::thread other([] {
    for (int i = 0; i < 20; ++i) {
      const std::string name = "t" + std::to_string(i);
      App* app = App::Create(Options("test-api-key-1"), name.c_str());
      ASSERT_NE(app, nullptr);
      app->LogHeartbeat();
    }
  });
  for (int i = 0; i < 20; ++i) {
    // Each round registers the same library under a new version, changing an existing entry while
    // heartbeat threads may be reading the user agent.
    App::RegisterLibrary("test-plugin", std::to_string(i).c_str());
    const std::string name = "m" + std::to_string(i);
    Create(Options("test-api-key-2"), name.c_str());
    App::GetApps();
  }
  // Joining first makes the names safe to add to the set. The prefixes t and m keep the two
  // threads' names apart, so 20 and 20 Apps make the 40 expected.
  other.join();
  for (int i = 0; i < 20; ++i) created_.insert("t" + std::to_string(i));
  EXPECT_EQ(App::GetApps().size(), 40u);
}

// Under TSan: another thread looks the App up while Create runs and uses it
// at once. It finds it only once complete (its heartbeat controller set, its
// initializers' results in), by name or as the default App.
TEST_F(AppTest, AppFoundWhileBeingCreatedIsComplete) {
  // With exactly one enabled initializer a complete App has exactly one result; a finder that sees
  // none has met an App still under construction.
  AppInitializer initializer = {"test-initializer",
                                [](App*) { return kInitResultSuccess; },
                                [](App*) {}, true};
  RegisterAppInitializer(&initializer);
  for (const char* name : {"test-app-1", kDefaultAppName}) {
    for (int round = 0; round < 20; ++round) {
      std::atomic<bool> created{false};
      size_t results_seen = 0;
      std::thread finder([&] {
        App* found = nullptr;
        // Ends at the latest once Create has returned.
        while (found == nullptr) {
          // Read before the lookup on purpose. If it is true, Create had returned by then and this
          // lookup is conclusive; read afterwards, it could turn true just after a failed lookup
          // and end the loop without finding the App.
          const bool after_create = created;
          // Compares pointers, not text, which works because the loop's list holds this very
          // constant.
          found = name == kDefaultAppName ? App::GetInstance()
                                          : App::GetInstance(name);
          if (after_create) break;
          std::this_thread::yield();
        }
        // Still null after the conclusive lookup means that Create failed, which the main thread
        // reports.
        if (found == nullptr) return;
        found->LogHeartbeat();
        results_seen = found->init_results().size();
      });
      App* app = Create(Options("test-api-key-1"), name);
      // Set even when Create returned null, or the finder would loop for ever.
      created = true;
      // Must come before the ASSERT, whose early return would destroy a joinable thread and
      // terminate the process, and before the deletion, as the finder still uses the App. It also
      // makes the plain results_seen readable here.
      finder.join();
      ASSERT_NE(app, nullptr) << name;
      EXPECT_EQ(results_seen, 1u) << name << " " << round;
      delete app;
    }
  }
}

// Its heartbeat thread may be waiting for the lock, so the destruction would
// wait for ever; debug builds stop right there instead.
TEST_F(AppTest, DestroyingAnAppUnderTheRegistryLockIsAnAssertion) {
#ifdef NDEBUG
  GTEST_SKIP() << "asserted in debug builds only";
#else
  // The child must have the heartbeat thread too: a forked one would not.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  App* app = Create(Options("test-api-key-1"), "x");
  ASSERT_NE(app, nullptr);
  // The deletion takes place in the child process only; the parent's App stays alive and is left
  // to the fixture.
  EXPECT_DEATH(
      {
        MutexLock lock(AppRegistryLock());
        delete app;
      },
      "must not be destroyed while holding AppRegistryLock");
#endif
}

}  // namespace
}  // namespace firebase

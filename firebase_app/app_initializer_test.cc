#include "firebase_app/app_initializer.h"

#include <map>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using Entry = ScopedLogCapture::Entry;

class AppInitializerTest : public ::testing::Test {
 protected:
  // Starts each test with no registry at all, not merely an empty one; the tests that make calls
  // before the first registration depend on that difference.
  void SetUp() override { DeleteAppInitializerRegistryForTest(); }
  // The registry still points at initializers that were locals of the finished test body, so it is
  // dropped before anything could call them. Deleting the map does not touch what the pointers
  // refer to.
  void TearDown() override { DeleteAppInitializerRegistryForTest(); }

  // An initializer that records its calls and returns `result`.
  AppInitializer Recording(const char* name, bool enabled, int result = 0) {
    // The lambdas capture `this` and append to calls_, so one vector shows the order across all
    // initializers of a test, creations and destructions alike.
    return AppInitializer{name,
                          [this, name, result](App* app) {
                            calls_.push_back(std::string("create ") + name);
                            EXPECT_EQ(app, app_);
                            // InitResult has a fixed underlying type, so a value without an
                            // enumerator, such as 7, survives the cast and comes back as the int
                            // 7.
                            return static_cast<InitResult>(result);
                          },
                          [this, name](App* app) {
                            calls_.push_back(std::string("destroy ") + name);
                            EXPECT_EQ(app, app_);
                          },
                          enabled};
  }

  int app_storage_ = 0;
  // App is only forward-declared here. The address of app_storage_ gives a distinct non-null
  // pointer that must never be dereferenced as an App.
  App* const app_ = reinterpret_cast<App*>(&app_storage_);
  std::vector<std::string> calls_;
};

TEST_F(AppInitializerTest, OnlyEnabledInitializersRunAndReport) {
  AppInitializer b = Recording("b", true, 7);
  AppInitializer a = Recording("a", false);
  AppInitializer c = {"c", nullptr, nullptr, true};
  ScopedLogCapture log;
  RegisterAppInitializer(&b);
  RegisterAppInitializer(&a);
  EXPECT_THAT(
      log.entries(),
      ElementsAre(
          Entry{kLogLevelDebug, "Registered app initializer b (enabled: 1)"},
          Entry{kLogLevelDebug, "Registered app initializer a (enabled: 0)"}));

  // The stale entry must be gone afterwards, which shows that the map is cleared and not merged
  // into.
  std::map<std::string, int> results = {{"stale", 3}};
  NotifyAllAppCreated(app_, &results);
  EXPECT_THAT(calls_, ElementsAre("create b"));
  // The disabled a is missing altogether; it is not reported as a success with 0.
  EXPECT_THAT(results, ElementsAre(Pair("b", 7)));

  // An initializer without callbacks counts as a success.
  RegisterAppInitializer(&c);
  NotifyAllAppCreated(app_, &results);
  EXPECT_THAT(results, ElementsAre(Pair("b", 7), Pair("c", 0)));
  // Covers the call without a result map. It still runs b's callback, so calls_ now holds "create
  // b" three times and is cleared before the destruction check.
  NotifyAllAppCreated(app_, nullptr);

  calls_.clear();
  NotifyAllAppDestroyed(app_);
  EXPECT_THAT(calls_, ElementsAre("destroy b"));
}

// Registers in the order ab, a, Z and expects Z, a, ab: 'Z' is 0x5A and sorts before 'a' at 0x61,
// and a prefix sorts before the longer name. Registration order or a case-insensitive sort would
// both fail.
TEST_F(AppInitializerTest, CallsInByteWiseNameOrder) {
  AppInitializer lower = Recording("a", true);
  AppInitializer upper = Recording("Z", true);
  AppInitializer longer = Recording("ab", true);
  RegisterAppInitializer(&longer);
  RegisterAppInitializer(&lower);
  RegisterAppInitializer(&upper);
  NotifyAllAppCreated(app_, nullptr);
  NotifyAllAppDestroyed(app_);
  EXPECT_THAT(calls_, ElementsAre("create Z", "create a", "create ab",
                                  "destroy Z", "destroy a", "destroy ab"));
}

TEST_F(AppInitializerTest, SecondRegistrationOfANameIsIgnored) {
  // The two differ in their flag, so the later checks can tell which one the registry kept: the
  // disabled first one means no calls and no results.
  AppInitializer first = Recording("dup", false);
  AppInitializer second = Recording("dup", true);
  RegisterAppInitializer(&first);
  ScopedLogCapture log;
  RegisterAppInitializer(&second);
  EXPECT_THAT(log.entries(),
              ElementsAre(Entry{kLogLevelWarning,
                                "dup is already registered for callbacks on "
                                "app initialization,  ignoring."}));
  EXPECT_FALSE(GetAppInitializerEnabled("dup"));
  std::map<std::string, int> results;
  NotifyAllAppCreated(app_, &results);
  EXPECT_THAT(calls_, IsEmpty());
  EXPECT_THAT(results, IsEmpty());

  // The registry still holds the first one: enabling changes its flag.
  SetAppInitializerEnabled("dup", true);
  EXPECT_TRUE(first.enabled);
}

TEST_F(AppInitializerTest, EnablingOneByName) {
  AppInitializer a = Recording("a", false);
  {
    ScopedLogCapture log;
    SetAppInitializerEnabled("a", true);  // No registry yet.
    EXPECT_FALSE(GetAppInitializerEnabled("a"));
    EXPECT_THAT(log.entries(), IsEmpty());
  }
  RegisterAppInitializer(&a);
  ScopedLogCapture log;
  SetAppInitializerEnabled("a", true);
  EXPECT_TRUE(GetAppInitializerEnabled("a"));
  SetAppInitializerEnabled("a", false);
  EXPECT_FALSE(GetAppInitializerEnabled("a"));
  SetAppInitializerEnabled("missing", false);
  EXPECT_FALSE(GetAppInitializerEnabled("missing"));
  EXPECT_THAT(
      log.entries(),
      ElementsAre(
          Entry{kLogLevelDebug, "Enabling app initializer a"},
          Entry{kLogLevelDebug, "Disabling app initializer a"},
          Entry{kLogLevelDebug,
                "App initializer missing not found, failed to enable."}));
}

// Separates a missing registry, which logs nothing, from an empty one, which still logs the
// summary line.
TEST_F(AppInitializerTest, EnablingAll) {
  {
    ScopedLogCapture log;
    SetAllAppInitializersEnabled(false);  // No registry: nothing at all.
    EXPECT_THAT(log.entries(), IsEmpty());
  }
  ClearAppInitializerRegistryForTest();
  {
    ScopedLogCapture log;
    SetAllAppInitializersEnabled(false);  // Empty registry.
    EXPECT_THAT(
        log.entries(),
        ElementsAre(Entry{kLogLevelDebug, "Disabling all app initializers"}));
  }
  // Registered b first and with opposite flags, so the log shows name order, and a line for each
  // initializer even when its flag already had the requested value.
  AppInitializer b = Recording("b", false);
  AppInitializer a = Recording("a", true);
  RegisterAppInitializer(&b);
  RegisterAppInitializer(&a);
  ScopedLogCapture log;
  SetAllAppInitializersEnabled(true);
  EXPECT_TRUE(a.enabled);
  EXPECT_TRUE(b.enabled);
  SetAllAppInitializersEnabled(false);
  EXPECT_FALSE(GetAppInitializerEnabled("a"));
  EXPECT_FALSE(GetAppInitializerEnabled("b"));
  EXPECT_THAT(
      log.entries(),
      ElementsAre(Entry{kLogLevelDebug, "Enabling all app initializers"},
                  Entry{kLogLevelDebug, "Enable a"},
                  Entry{kLogLevelDebug, "Enable b"},
                  Entry{kLogLevelDebug, "Disabling all app initializers"},
                  Entry{kLogLevelDebug, "Disable a"},
                  Entry{kLogLevelDebug, "Disable b"}));
}

// Both calls inside a's callback take the lock that NotifyAllAppCreated already holds on this
// thread; a non-recursive mutex could not allow that.
TEST_F(AppInitializerTest, CallbacksMayUseTheRegistry) {
  bool seen_enabled = false;
  AppInitializer a = {"a",
                      [&seen_enabled](App*) {
                        seen_enabled = GetAppInitializerEnabled("a");
                        SetAppInitializerEnabled("b", false);
                        return kInitResultSuccess;
                      },
                      nullptr, true};
  AppInitializer b = Recording("b", true);
  RegisterAppInitializer(&a);
  RegisterAppInitializer(&b);
  NotifyAllAppCreated(app_, nullptr);
  EXPECT_TRUE(seen_enabled);
  // The walk reads each flag only when it reaches the entry, and a comes before b.
  EXPECT_THAT(calls_, IsEmpty());  // a disabled b before its turn.
}

}  // namespace
}  // namespace firebase

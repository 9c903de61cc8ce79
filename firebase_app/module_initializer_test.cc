/*
 * Checks when ModuleInitializer runs its functions, when its future completes and what it logs on
 * failure. The init functions append their names to a Calls object passed as the context, so each
 * test can compare which ones ran and in what order. Assertion messages are read from a
 * ScopedLogCapture created before the call that logs them. A last test covers the numbering of
 * CreateApiIdentifier.
 */
#include "firebase_app/module_initializer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Entry = ScopedLogCapture::Entry;

// The context of the init functions: which ran, in order.
struct Calls {
  std::vector<std::string> names;
};

InitResult First(App*, void* context) {
  static_cast<Calls*>(context)->names.push_back("first");
  return kInitResultSuccess;
}

InitResult Second(App*, void* context) {
  static_cast<Calls*>(context)->names.push_back("second");
  return kInitResultSuccess;
}

InitResult MissingDependency(App*, void* context) {
  static_cast<Calls*>(context)->names.push_back("missing");
  return kInitResultFailedMissingDependency;
}

InitResult OtherFailure(App*, void* context) {
  static_cast<Calls*>(context)->names.push_back("other");
  // A value that matches neither result Initialize compares with, so the run stops without an
  // assertion.
  return static_cast<InitResult>(5);
}

class ModuleInitializerTest : public ::testing::Test {
 protected:
  // Only the address matters: app_ must be non-null, and the init functions here ignore it. It
  // must never be dereferenced as an App.
  int app_storage_ = 0;
  App* const app_ = reinterpret_cast<App*>(&app_storage_);
  Calls calls_;
  // Each test gets a new fixture and so an initializer that has not started anything.
  ModuleInitializer initializer_;
};

TEST_F(ModuleInitializerTest, SuccessfulRunCompletesOnce) {
  // Before the first run the handle id is 0, and the result is an empty Future without an API.
  EXPECT_EQ(initializer_.InitializeLastResult().api(), nullptr);
  const ModuleInitializer::InitializerFn fns[] = {&First, &Second};
  Future done = initializer_.Initialize(app_, &calls_, fns, 2);
  EXPECT_EQ(done.status(), kFutureStatusComplete);
  EXPECT_EQ(done.error(), 0);
  EXPECT_EQ(done.error_message(), "");
  EXPECT_THAT(calls_.names, ElementsAre("first", "second"));

  Future again = initializer_.Initialize(app_, &calls_, fns, 2);
  // Equal handles show that the second call allocated nothing, and the unchanged list of names
  // that it ran nothing.
  EXPECT_EQ(again.GetHandle(), done.GetHandle());
  EXPECT_EQ(again.status(), kFutureStatusComplete);
  EXPECT_THAT(calls_.names, ElementsAre("first", "second"));
  EXPECT_EQ(initializer_.InitializeLastResult().GetHandle(), done.GetHandle());
}

TEST_F(ModuleInitializerTest, MissingDependencyStopsTheRun) {
  // Second is placed behind the failing function so that its absence from the names proves the run
  // stopped there.
  const ModuleInitializer::InitializerFn fns[] = {&First, &MissingDependency,
                                                  &Second};
  ScopedLogCapture log;
  Future pending = initializer_.Initialize(app_, &calls_, fns, 3);
  EXPECT_THAT(
      log.entries(),
      ElementsAre(Entry{kLogLevelAssert,
                        "init_result != kInitResultFailedMissingDependency"}));
  EXPECT_THAT(calls_.names, ElementsAre("first", "missing"));
  EXPECT_EQ(pending.status(), kFutureStatusPending);

  // The stopped initialization is still the current one: nothing reruns.
  Future again = initializer_.Initialize(app_, &calls_, &Second);
  EXPECT_EQ(again.GetHandle(), pending.GetHandle());
  // The last call asked for Second alone, yet it was not run: a pending future blocks a new run
  // just as a complete one does.
  EXPECT_THAT(calls_.names, ElementsAre("first", "missing"));
}

TEST_F(ModuleInitializerTest, OtherFailureStopsQuietly) {
  const ModuleInitializer::InitializerFn fns[] = {&OtherFailure, &Second};
  ScopedLogCapture log;
  Future pending = initializer_.Initialize(app_, &calls_, fns, 2);
  // Only a missing dependency is logged; for other failures the pending future is the sole sign
  // that the run stopped.
  EXPECT_THAT(log.entries(), IsEmpty());
  EXPECT_THAT(calls_.names, ElementsAre("other"));
  EXPECT_EQ(pending.status(), kFutureStatusPending);
}

TEST_F(ModuleInitializerTest, SingleFunctionForm) {
  int runs = 0;
  Future done = initializer_.Initialize(app_, &calls_, &First);
  EXPECT_THAT(calls_.names, ElementsAre("first"));
  // The final false adds the callback to the list instead of the single-completion place.
  // Capturing runs by reference works because the callback is called before this call returns.
  done.api()->AddCompletionCallbackLambda(
      done.GetHandle(), [&runs](const Future&) { ++runs; }, false);
  EXPECT_EQ(runs, 1);  // Already complete: ran at once.
}

TEST_F(ModuleInitializerTest, NullArgumentsAreAssertions) {
  const ModuleInitializer::InitializerFn fns[] = {&First};
  ScopedLogCapture log;
  initializer_.Initialize(nullptr, &calls_, &First);
  initializer_.Initialize(nullptr, &calls_, fns, 1);
  initializer_.Initialize(
      app_, &calls_, static_cast<ModuleInitializer::InitializerFn>(nullptr));
  // The pointer is checked before the count, so a null array is an assertion even with a count of
  // 0.
  Future none = initializer_.Initialize(app_, &calls_, nullptr, 0);
  EXPECT_THAT(log.entries(),
              ElementsAre(Entry{kLogLevelAssert, "app != nullptr"},
                          Entry{kLogLevelAssert, "app != nullptr"},
                          Entry{kLogLevelAssert, "init_fn != nullptr"},
                          Entry{kLogLevelAssert, "init_fns != nullptr"}));
  EXPECT_THAT(calls_.names, IsEmpty());
  EXPECT_EQ(none.api(), nullptr);  // Nothing was started.
}

TEST(CreateApiIdentifierTest, EveryCallGetsTheNextNumber) {
  int object = 0;
  const std::string first = CreateApiIdentifier("test-api-", &object);
  const std::string second = CreateApiIdentifier("test-api-", &object);
  // The text needs 19 characters: "0x", 16 digits and the terminating null.
  char address[32];
  snprintf(
      address, sizeof(address), "0x%016llx",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
  const std::string stem = std::string("test-api-") + address + "_";
  // ASSERT rather than EXPECT, because the parsing below relies on the number starting right after
  // the stem; substr or stoi could throw otherwise.
  ASSERT_EQ(first.compare(0, stem.size(), stem), 0) << first;
  ASSERT_EQ(second.compare(0, stem.size(), stem), 0) << second;
  // Compared with each other and not with fixed numbers, as the counter is process-wide and
  // earlier calls may have advanced it.
  EXPECT_EQ(std::stoi(second.substr(stem.size())),
            std::stoi(first.substr(stem.size())) + 1);
}

}  // namespace
}  // namespace firebase

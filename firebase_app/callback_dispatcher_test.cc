/*
 * Drives the callback module through its free functions and checks run order, destruction,
 * reference counts and log output. Callbacks built by Make report their run through a function
 * object and their destruction through a counter, so a test can tell a callback that ran from one
 * that was dropped. The expected counts follow one rule: Initialize accounts for one reference and
 * each queued callback for one more. The fixture checks for zero references before and after each
 * test, so a test must give back what it took.
 */
#include "firebase_app/callback_dispatcher.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace callback {
namespace {

using Entry = ScopedLogCapture::Entry;
using internal::ReferenceCount;

// Reports when it runs and when it is destroyed.
class TracedCallback : public Callback {
 public:
  TracedCallback(std::function<void()> on_run, std::atomic<int>* destroyed)
      : on_run_(std::move(on_run)), destroyed_(destroyed) {}
  ~TracedCallback() override { ++*destroyed_; }
  void Run() override { on_run_(); }

 private:
  std::function<void()> on_run_;
  // Not owned. The counter must outlive the callback, because the destructor writes through this
  // pointer.
  std::atomic<int>* destroyed_;
};

std::unique_ptr<Callback> Make(std::function<void()> on_run,
                               std::atomic<int>* destroyed = nullptr) {
  // Takes the increments when the test passes no counter, so destroyed_ is never null. It is
  // static because a queued callback can outlive this call.
  static std::atomic<int> ignored{0};
  return std::unique_ptr<Callback>(
      new TracedCallback(std::move(on_run), destroyed ? destroyed : &ignored));
}

// Waits, at most `timeout_ms`, until the module holds `count` references
// (a queued callback holds one). False on time-out.
bool WaitForReferenceCount(int count, int timeout_ms = 10000) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A count above `count` ends the wait as well.
  while (ReferenceCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Every test starts and must end with the module shut down, the state at
// process start.
class CallbackDispatcherTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ReferenceCount(), 0); }
  void TearDown() override { EXPECT_EQ(ReferenceCount(), 0); }

  ScopedLogCapture capture_;
};

TEST_F(CallbackDispatcherTest, PollRunsCallbacksInQueueOrder) {
  Initialize();
  std::vector<std::string> ran;
  std::thread producer([&ran] {
    for (const char* name : {"a", "b", "c"}) {
      AddCallback(Make([&ran, name] { ran.push_back(name); }));
    }
  });
  // Joined before the poll, so all three callbacks are queued: 1 reference from Initialize plus 3
  // makes the 4 checked next.
  producer.join();
  EXPECT_EQ(ReferenceCount(), 4);
  PollCallbacks();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
  EXPECT_FALSE(IsInitialized());
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(CallbackDispatcherTest, CallbacksQueuedDuringAPollRunInThatPoll) {
  Initialize();
  std::vector<int> ran;
  AddCallback(Make([&ran] {
    ran.push_back(1);
    // Queued from inside a running callback. If the poll left it for the next one, `ran` would
    // hold only 1 and the count would still be 2.
    AddCallback(Make([&ran] { ran.push_back(2); }));
  }));
  PollCallbacks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
}

TEST_F(CallbackDispatcherTest, RemovedCallbackIsDestroyedButCountedByPoll) {
  Initialize();
  std::atomic<int> destroyed{0};
  bool ran = false;
  CallbackEntry* entry = AddCallback(Make([&ran] { ran = true; }, &destroyed));
  RemoveCallback(entry);
  EXPECT_EQ(destroyed, 1);
  // The entry stays queued with its reference until a poll takes it.
  EXPECT_EQ(ReferenceCount(), 2);
  // The poll takes the entry whose callback is gone: nothing runs, but the count falls from 2 to
  // 1.
  PollCallbacks();
  EXPECT_FALSE(ran);
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
}

TEST_F(CallbackDispatcherTest, TerminateWithFlushDropsPendingCallbacks) {
  Initialize();
  std::atomic<int> destroyed{0};
  bool ran = false;
  AddCallback(Make([&ran] { ran = true; }, &destroyed));
  AddCallback(Make([&ran] { ran = true; }, &destroyed));
  EXPECT_EQ(ReferenceCount(), 3);
  // Flushing gives back the two queued references without running anything, and the one from
  // Initialize goes too: 3 becomes 0.
  Terminate(true);
  EXPECT_EQ(ReferenceCount(), 0);
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(ran);
  // The queue was already empty when the dispatcher went: no warning.
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(CallbackDispatcherTest, ShutdownWithPendingCallbacksWarns) {
  Initialize();
  std::atomic<int> destroyed{0};
  AddCallback(Make([] {}, &destroyed));
  // Without a flush only the reference from Initialize goes (2 becomes 1), and the queued
  // callback's own reference keeps the module up.
  Terminate(false);
  EXPECT_EQ(destroyed, 0);
  // Drops that last reference by hand, which shuts the dispatcher down, destroys the pending
  // callback and logs the warning.
  RemoveRef(1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelWarning,
                 "Callback dispatcher shut down with 1 pending callbacks"}}));
}

TEST_F(CallbackDispatcherTest, OverReleaseIsLoggedAndClamped) {
  RemoveRef(1);
  EXPECT_EQ(ReferenceCount(), 0);
  Initialize();
  // One reference is held, so 1 - 3 = -2 is the number logged, while ReferenceCount reads 0
  // afterwards.
  RemoveRef(3);
  EXPECT_EQ(ReferenceCount(), 0);
  // Polling and removal do nothing once the module is shut down.
  PollCallbacks();
  EXPECT_EQ(ReferenceCount(), 0);
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelWarning, "Callback module already shut down"},
                {kLogLevelDebug, "WARNING: Callback module ref count = -2"}}));
}

TEST_F(CallbackDispatcherTest, BlockingCallbackReturnsAfterThePollRanIt) {
  Initialize();
  // Make this thread the polling thread before the other thread asks.
  PollCallbacks();
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    AddBlockingCallback(Make([&ran] { ran = true; }));
    returned = true;
  });
  // Kept in a variable and checked after the join: an ASSERT failing here would return with
  // `caller` still joinable, and its destructor would end the process.
  const bool queued = WaitForReferenceCount(2);
  // Queued but not yet run: the caller is still waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  PollCallbacks();
  caller.join();
  EXPECT_TRUE(queued);
  EXPECT_TRUE(ran);
  Terminate(false);
}

TEST_F(CallbackDispatcherTest, BlockingCallbackReturnsWhenDroppedUnrun) {
  Initialize();
  std::atomic<bool> ran{false};
  std::thread caller(
      [&ran] { AddBlockingCallback(Make([&ran] { ran = true; })); });
  const bool queued = WaitForReferenceCount(2);
  // The flush must also wake the blocked caller, or the join below would never return.
  Terminate(true);
  caller.join();
  EXPECT_TRUE(queued);
  EXPECT_FALSE(ran);
}

TEST_F(CallbackDispatcherTest, OnThePollingThreadCallbacksRunAtOnce) {
  Initialize();
  PollCallbacks();
  bool ran = false;
  // Null because the callback ran inside the call, which leaves no queued entry to remove later.
  EXPECT_EQ(AddCallbackWithThreadCheck(Make([&ran] { ran = true; })), nullptr);
  EXPECT_TRUE(ran);
  ran = false;
  // Must run inline here: waiting for a poll would hang, since this is the thread that polls.
  AddBlockingCallback(Make([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(ReferenceCount(), 1);

  // Another thread queues instead.
  CallbackEntry* entry = nullptr;
  std::thread other([&] { entry = AddCallbackWithThreadCheck(Make([] {})); });
  other.join();
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(ReferenceCount(), 2);
  // Runs the other thread's callback and so returns its reference. Otherwise Terminate(false)
  // would leave 1 and TearDown would fail.
  PollCallbacks();
  Terminate(false);
}

}  // namespace
}  // namespace callback
}  // namespace firebase

#include "firebase_app/scheduler.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/semaphore.h"
#include "gtest/gtest.h"

namespace firebase {
namespace scheduler {
namespace {

// Generous: only a hang should ever reach it.
constexpr int kWaitMs = 10000;

// Records the order in which callbacks run, from any thread.
class RunLog {
 public:
  std::function<void()> Entry(const std::string& name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(name);
    };
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// Holds the worker inside a callback until Open(). The semaphores are shared
// with the callback, which may still be using them after the gate is gone.
class Gate {
 public:
  explicit Gate(Scheduler& scheduler) {
    std::shared_ptr<State> state = state_;
    scheduler.Schedule([state] {
      state->entered.Post();
      state->open.Wait();
    });
    EXPECT_TRUE(state_->entered.TimedWait(kWaitMs));
  }
  void Open() { state_->open.Post(); }

 private:
  struct State {
    Semaphore entered{0};
    Semaphore open{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until every request due now has run: the worker runs requests in
// due order, so a new request due now runs after them.
void Drain(Scheduler& scheduler) {
  Semaphore done(0);
  scheduler.Schedule([&done] { done.Post(); });
  ASSERT_TRUE(done.TimedWait(kWaitMs));
}

TEST(SchedulerTest, RequestsDueNowRunInScheduleOrder) {
  Scheduler scheduler;
  RunLog log;
  scheduler.Schedule(log.Entry("A"));
  scheduler.Schedule(log.Entry("B"));
  scheduler.Schedule(log.Entry("C"));
  Drain(scheduler);
  EXPECT_EQ(log.names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(SchedulerTest, ShorterDelayScheduledLaterRunsFirst) {
  Scheduler scheduler;
  RunLog log;
  Semaphore done(0);
  // A minute apart, so that no stall of this thread between the two calls
  // can make the second one due first; the first is cancelled unrun.
  RequestHandle later = scheduler.Schedule(log.Entry("later"), 60 * 1000);
  scheduler.Schedule(
      [&] {
        log.Entry("sooner")();
        done.Post();
      },
      100);
  ASSERT_TRUE(done.TimedWait(kWaitMs));
  EXPECT_EQ(log.names(), std::vector<std::string>{"sooner"});
  EXPECT_TRUE(later.Cancel());
}

TEST(SchedulerTest, RequestsWithEqualDueTimesRunInIdOrder) {
  Scheduler scheduler;
  RunLog log;
  std::vector<std::string> expected;
  {
    // While the worker is held, the requests pile up in the heap, most of
    // them due at the same millisecond; a heap without the id as second key
    // hands equal keys out in no particular order.
    Gate gate(scheduler);
    for (int i = 0; i < 64; ++i) {
      expected.push_back(std::to_string(i));
      scheduler.Schedule(log.Entry(expected.back()));
    }
    gate.Open();
  }
  Drain(scheduler);
  EXPECT_EQ(log.names(), expected);
}

TEST(SchedulerTest, CancelBeforeRunStopsTheRequestOnce) {
  Scheduler scheduler;
  std::atomic<int> runs{0};
  RequestHandle handle;
  {
    Gate gate(scheduler);
    handle = scheduler.Schedule([&runs] { ++runs; });
    EXPECT_TRUE(handle.Cancel());
    EXPECT_FALSE(handle.Cancel());
    gate.Open();
  }
  Drain(scheduler);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(handle.IsCancelled());
  EXPECT_FALSE(handle.IsTriggered());
}

TEST(SchedulerTest, CancelAfterOneShotRunFails) {
  Scheduler scheduler;
  RequestHandle handle = scheduler.Schedule([] {});
  Drain(scheduler);
  EXPECT_TRUE(handle.IsTriggered());
  EXPECT_FALSE(handle.Cancel());
  EXPECT_FALSE(handle.IsCancelled());
}

TEST(SchedulerTest, RepeatingRequestRunsUntilCancelled) {
  Scheduler scheduler;
  std::atomic<int> runs{0};
  Semaphore third_run(0);
  RequestHandle handle = scheduler.Schedule(
      [&] {
        if (++runs == 3) third_run.Post();
      },
      0, 50);
  ASSERT_TRUE(third_run.TimedWait(kWaitMs));
  EXPECT_TRUE(handle.IsTriggered());
  // Cancel waits for a run in progress, so the count is final once it
  // returns, whether or not a fourth run began meanwhile.
  EXPECT_TRUE(handle.Cancel());
  EXPECT_FALSE(handle.Cancel());
  const int runs_at_cancel = runs;
  // Requests run in due order: by the time a request due three intervals
  // from now runs, a request that ignored the cancel would have run again.
  Semaphore later(0);
  scheduler.Schedule([&later] { later.Post(); }, 150);
  ASSERT_TRUE(later.TimedWait(kWaitMs));
  EXPECT_EQ(runs, runs_at_cancel);
}

TEST(SchedulerTest, RepeatingRequestWaitsItsIntervalBetweenRuns) {
  Scheduler scheduler;
  std::mutex mutex;
  std::vector<uint64_t> starts;
  Semaphore third_run(0);
  RequestHandle handle = scheduler.Schedule(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back(TickCountMilliseconds());
        if (starts.size() == 3) third_run.Post();
      },
      0, 50);
  ASSERT_TRUE(third_run.TimedWait(kWaitMs));
  handle.Cancel();
  std::lock_guard<std::mutex> lock(mutex);
  // The next due time counts from the scheduler's own look at the clock,
  // taken before the callback reads it here, so a loaded machine can show a
  // gap a little under the interval. A repeat that skipped the wait would
  // show next to none.
  EXPECT_GE(starts[1] - starts[0], 25u);
  EXPECT_GE(starts[2] - starts[1], 25u);
  EXPECT_GE(starts[2] - starts[0], 75u);
}

TEST(SchedulerTest, CallbacksRunOnTheWorkerThread) {
  Scheduler scheduler;
  std::thread::id ran_on;
  Semaphore done(0);
  scheduler.Schedule([&] {
    ran_on = std::this_thread::get_id();
    done.Post();
  });
  ASSERT_TRUE(done.TimedWait(kWaitMs));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(SchedulerTest, DestructionDoesNotWaitForARequestDueLater) {
  std::atomic<bool> ran{false};
  RequestHandle handle;
  const auto start = std::chrono::steady_clock::now();
  {
    Scheduler scheduler;
    handle = scheduler.Schedule([&ran] { ran = true; }, 3600 * 1000);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ran);
  // The handle outlives the scheduler and still answers.
  EXPECT_FALSE(handle.IsTriggered());
  EXPECT_FALSE(handle.IsCancelled());
  EXPECT_TRUE(handle.Cancel());
  EXPECT_TRUE(handle.IsCancelled());
}

TEST(SchedulerTest, HandleOfARunRequestOutlivesTheScheduler) {
  RequestHandle handle;
  {
    Scheduler scheduler;
    handle = scheduler.Schedule([] {});
    Drain(scheduler);
  }
  EXPECT_TRUE(handle.IsTriggered());
  EXPECT_FALSE(handle.Cancel());
}

TEST(SchedulerTest, EmptyHandleAnswersFalse) {
  RequestHandle handle;
  EXPECT_FALSE(handle.Cancel());
  EXPECT_FALSE(handle.IsCancelled());
  EXPECT_FALSE(handle.IsTriggered());
}

TEST(SchedulerTest, DelaysBeyondOneWaitAreWaitedOut) {
  // Cut to 32 bits, 2^32 + 20 would become 20 ms; a due time that wrapped
  // around would be in the past.
  const uint64_t delays[] = {uint64_t{1} << 32, (uint64_t{1} << 32) + 20,
                             std::numeric_limits<uint64_t>::max()};
  std::vector<std::atomic<bool>> ran(3);
  const auto start = std::chrono::steady_clock::now();
  {
    Scheduler scheduler;
    for (size_t i = 0; i < 3; ++i) {
      scheduler.Schedule([&ran, i] { ran[i] = true; }, delays[i]);
    }
    Semaphore done(0);
    scheduler.Schedule([&done] { done.Post(); }, 100);
    ASSERT_TRUE(done.TimedWait(kWaitMs));
    Drain(scheduler);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(ran[i]) << delays[i];
}

TEST(SchedulerTest, RequestsAfterShutDownNeverRun) {
  Scheduler scheduler;
  Semaphore ran(0);
  scheduler.ShutDown();
  scheduler.ShutDown();
  RequestHandle handle = scheduler.Schedule([&ran] { ran.Post(); });
  // Nothing can signal that a run will never come. A worker that still took
  // requests would start this one within microseconds; a second leaves a
  // wide margin for a loaded machine.
  EXPECT_FALSE(ran.TimedWait(1000));
  EXPECT_FALSE(handle.IsTriggered());
}

TEST(SchedulerTest, ShutDownWaitsForTheRunningCallback) {
  std::atomic<bool> finished{false};
  Scheduler scheduler;
  Semaphore started(0);
  scheduler.Schedule([&] {
    started.Post();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  ASSERT_TRUE(started.TimedWait(kWaitMs));
  scheduler.ShutDown();
  EXPECT_TRUE(finished);
}

// A repeating request whose runs take longer than its interval is due again
// whenever the worker looks: stopping must not depend on the worker waiting.
TEST(SchedulerTest, StopsWhileARepeatingRequestOutrunsItsInterval) {
  for (bool by_destruction : {false, true}) {
    auto scheduler = std::make_unique<Scheduler>();
    std::atomic<bool> slow{true};
    Semaphore ran(0);
    scheduler->Schedule(
        [&] {
          ran.Post();
          // Longer than the interval; not a synchronisation.
          if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        },
        0, 20);
    ASSERT_TRUE(ran.TimedWait(kWaitMs));
    Semaphore stopped(0);
    std::thread stopper([&] {
      if (by_destruction) {
        scheduler.reset();
      } else {
        scheduler->ShutDown();
      }
      stopped.Post();
    });
    const bool returned = stopped.TimedWait(kWaitMs);
    // Lets a worker that only stops after a wait get there, so that the
    // thread can be joined either way.
    slow = false;
    stopper.join();
    EXPECT_TRUE(returned) << (by_destruction ? "destructor" : "ShutDown");
  }
}

TEST(SchedulerInternalTest, LongWaitsAreSplitAndDueTimesSaturate) {
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t now, due;
    int wait;
  } const waits[] = {
      {1000, 1001, 1},
      {0, internal::kMaxWaitMilliseconds, 0x7fffffff},
      {0, uint64_t{1} << 32, 0x7fffffff},
      {5, kMax, 0x7fffffff},
  };
  for (const Case& c : waits) {
    EXPECT_EQ(internal::WaitMilliseconds(c.now, c.due), c.wait) << c.due;
  }
  EXPECT_EQ(internal::DueTime(10, 20), 30u);
  EXPECT_EQ(internal::DueTime(10, kMax - 10), kMax);
  EXPECT_EQ(internal::DueTime(10, kMax), kMax);
}

TEST(TickCountTest, AdvancesWithTime) {
  const uint64_t before = TickCountMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t after = TickCountMilliseconds();
  // The Windows tick advances in steps of 10 to 16 ms.
  EXPECT_GE(after - before, 80u);
  EXPECT_GE(TickCountMilliseconds(), after);
}

}  // namespace
}  // namespace scheduler
}  // namespace firebase

#include "firebase_app/heartbeat/heartbeat_controller.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/heartbeat/heartbeat_controller_peer_for_test.h"
#include "firebase_app/heartbeat/heartbeat_folder_for_test.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/semaphore.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

using Entry = ScopedLogCapture::Entry;

// A date set by the test, read on the scheduler thread.
class FakeDateProvider : public DateProvider {
 public:
  std::string GetDate() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return date_;
  }
  void set_date(const std::string& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    date_ = date;
  }

 private:
  mutable std::mutex mutex_;
  std::string date_ = "2025-03-07";
};

// The user agent as the App hands it to its controllers: the library
// registry's, copied under the lock.
std::string CurrentUserAgent() {
  MutexLock lock(AppRegistryLock());
  return App::GetUserAgent();
}

// The n-th day from 2025-01-01 (day 0).
std::string Day(int n) { return FormatUtcDate((20089 + n) * int64_t{86400}); }

class HeartbeatControllerTest : public testing::Test {
 protected:
  HeartbeatControllerTest() {
    DeleteLibraryRegistry();
    App::RegisterLibrary("test-agent", "1");
  }
  ~HeartbeatControllerTest() override {
    controller_.reset();
    DeleteLibraryRegistry();
  }

  HeartbeatController& controller() {
    if (!controller_) {
      controller_.reset(new HeartbeatController(".test-app-1", logger_, dates_,
                                                &CurrentUserAgent,
                                                folder_.directory_name()));
    }
    return *controller_;
  }

  // Logs a heartbeat and waits until its task has run.
  void LogAndWait() {
    controller().LogHeartbeat();
    ASSERT_TRUE(
        HeartbeatControllerPeerForTest(controller()).WaitForQueuedTasks());
  }

  HeartbeatLog Stored() {
    HeartbeatStorage storage(".test-app-1", logger_, folder_.directory_name());
    HeartbeatLog log;
    EXPECT_TRUE(storage.Read(&log));
    return log;
  }

  void Store(const HeartbeatLog& log) {
    HeartbeatStorage storage(".test-app-1", logger_, folder_.directory_name());
    ASSERT_TRUE(storage.Write(log));
  }

  std::filesystem::path File() const { return folder_.File("test-app-1"); }

  HeartbeatFolderForTest folder_;
  Logger logger_{SystemLogger::Get()};
  FakeDateProvider dates_;
  ScopedLogCapture capture_;
  std::unique_ptr<HeartbeatController> controller_;
};

TEST_F(HeartbeatControllerTest, FirstHeartbeatOfTheDayIsStored) {
  controller();
  EXPECT_TRUE(std::filesystem::exists(File()));
  LogAndWait();
  HeartbeatLog expected;
  expected.last_logged_date = "2025-03-07";
  expected.heartbeats["test-agent/1"] = {"2025-03-07"};
  EXPECT_EQ(Stored(), expected);
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatControllerTest, SecondHeartbeatOfTheDayReadsNoFile) {
  LogAndWait();
  // Had the second task read the file, it would report the missing file.
  std::error_code error;
  ASSERT_TRUE(std::filesystem::remove(File(), error)) << error.message();
  LogAndWait();
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatControllerTest, DayStoredByAnEarlierProcessWritesNothing) {
  HeartbeatLog earlier;
  earlier.last_logged_date = "2025-03-07";
  earlier.heartbeats["other-agent/9"] = {"2025-03-07"};
  Store(earlier);
  const std::string bytes = HeartbeatFolderForTest::ReadBytes(File());
  LogAndWait();
  EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(File()), bytes);

  // The stored day is now known without the file.
  std::error_code error;
  ASSERT_TRUE(std::filesystem::remove(File(), error)) << error.message();
  LogAndWait();
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatControllerTest, AnAgentKeepsItsLatestDays) {
  const int kept = static_cast<int>(HeartbeatController::kMaxDatesPerUserAgent);
  for (int day = 0; day <= kept; ++day) {
    dates_.set_date(Day(day));
    LogAndWait();
  }
  std::vector<std::string> expected;
  for (int day = 1; day <= kept; ++day) expected.push_back(Day(day));
  HeartbeatLog log = Stored();
  EXPECT_EQ(log.last_logged_date, Day(kept));
  EXPECT_EQ(log.heartbeats["test-agent/1"], expected);
  EXPECT_EQ(log.heartbeats.size(), 1u);
}

TEST_F(HeartbeatControllerTest, AgentChangingMidDayWaitsForTheNextDay) {
  dates_.set_date(Day(0));
  LogAndWait();
  App::RegisterLibrary("test-agent", "2");
  LogAndWait();
  HeartbeatLog log = Stored();
  EXPECT_EQ(log.heartbeats.size(), 1u);
  EXPECT_EQ(log.heartbeats["test-agent/1"], std::vector<std::string>{Day(0)});

  dates_.set_date(Day(1));
  LogAndWait();
  log = Stored();
  EXPECT_EQ(log.heartbeats["test-agent/1"], std::vector<std::string>{Day(0)});
  EXPECT_EQ(log.heartbeats["test-agent/2"], std::vector<std::string>{Day(1)});
}

TEST_F(HeartbeatControllerTest, ClockGoingBackRecordsNothing) {
  dates_.set_date(Day(5));
  LogAndWait();
  dates_.set_date(Day(4));
  LogAndWait();
  // A new process (fresh controller) learns the stored day from the file.
  controller_.reset();
  LogAndWait();
  HeartbeatLog log = Stored();
  EXPECT_EQ(log.last_logged_date, Day(5));
  EXPECT_EQ(log.heartbeats["test-agent/1"], std::vector<std::string>{Day(5)});
}

TEST_F(HeartbeatControllerTest, FailedWriteIsRetriedOnTheNextCall) {
  HeartbeatControllerPeerForTest peer(controller());
  peer.storage().SetWriteBytesForTest(
      [](std::FILE*, const uint8_t*, size_t) { return false; });
  LogAndWait();
  EXPECT_EQ(Stored(), HeartbeatLog());
  peer.storage().SetWriteBytesForTest(
      [](std::FILE* file, const uint8_t* data, size_t size) {
        return std::fwrite(data, 1, size, file) == size;
      });
  LogAndWait();
  EXPECT_EQ(Stored().heartbeats["test-agent/1"],
            std::vector<std::string>{"2025-03-07"});
}

TEST_F(HeartbeatControllerTest, UnreadableFileRecordsNothingAndIsRetried) {
  controller();
  std::error_code error;
  ASSERT_TRUE(std::filesystem::remove(File(), error)) << error.message();
  LogAndWait();
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_EQ(
      capture_.entries(),
      (std::vector<Entry>{{kLogLevelError, "Unable to open '" +
                                               folder_.FilePath("test-app-1") +
                                               "' for reading."}}));
  HeartbeatFolderForTest::WriteBytes(File(), "");
  LogAndWait();
  EXPECT_EQ(Stored().last_logged_date, "2025-03-07");
}

// The caller only queues: a task that cannot finish does not hold it up.
class BlockingDateProvider : public DateProvider {
 public:
  std::string GetDate() const override {
    entered_.Post();
    open_.Wait();
    return "2025-03-07";
  }
  mutable Semaphore entered_{0};
  mutable Semaphore open_{0};
};

TEST_F(HeartbeatControllerTest, LogHeartbeatOnlyQueues) {
  BlockingDateProvider blocking;
  HeartbeatController controller(".test-app-1", logger_, blocking,
                                 &CurrentUserAgent, folder_.directory_name());
  // On a thread of its own: a LogHeartbeat that ran its task would be held
  // there, and must not hold the test up for ever.
  Semaphore returned(0);
  std::thread caller([&] {
    controller.LogHeartbeat();
    controller.LogHeartbeat();  // Returns while the first task is held.
    returned.Post();
  });
  const bool entered = blocking.entered_.TimedWait(10000);
  const bool only_queued = returned.TimedWait(10000);
  blocking.open_.Post();
  blocking.open_.Post();
  caller.join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(only_queued);
  ASSERT_TRUE(HeartbeatControllerPeerForTest(controller).WaitForQueuedTasks());
  EXPECT_EQ(Stored().last_logged_date, "2025-03-07");
}

// A file too large to read would otherwise block every heartbeat for good.
TEST_F(HeartbeatControllerTest, OversizedFileIsReplacedByTheNextHeartbeat) {
  controller();
  HeartbeatFolderForTest::WriteBytes(
      File(), std::string(kMaxHeartbeatFileSize + 1, '\x01'));
  LogAndWait();
  HeartbeatLog expected;
  expected.last_logged_date = "2025-03-07";
  expected.heartbeats["test-agent/1"] = {"2025-03-07"};
  EXPECT_EQ(Stored(), expected);
}

// The take-out operations. Their calls wait long enough here for the
// machine's speed not to matter, except where a test wants the time-out.
typedef std::string (HeartbeatController::*TakeOut)();

class HeartbeatTakeOutTest : public HeartbeatControllerTest {
 protected:
  HeartbeatTakeOutTest() { NewController(); }

  // As in a new process.
  void NewController() {
    controller_.reset();
    peer().set_fetch_wait_ms(10000);
  }

  HeartbeatControllerPeerForTest peer() {
    return HeartbeatControllerPeerForTest(controller());
  }
  void WaitForTasks() { ASSERT_TRUE(peer().WaitForQueuedTasks()); }
};

constexpr TakeOut kStored = &HeartbeatController::GetAndResetStoredHeartbeats;
constexpr TakeOut kToday = &HeartbeatController::GetAndResetTodaysHeartbeat;

// Today is 2025-03-07 (Day(65)) unless a test sets another date.
HeartbeatLog TwoAgents() {
  HeartbeatLog log;
  log.last_logged_date = Day(65);
  log.heartbeats["test-agent/1"] = {Day(3), Day(65)};
  log.heartbeats["other-agent/2"] = {Day(1)};
  return log;
}

TEST_F(HeartbeatTakeOutTest, StoredHeartbeatsComeOutAsOnePayload) {
  ASSERT_EQ(Day(65), "2025-03-07");
  Store(TwoAgents());
  const std::string payload = controller().GetAndResetStoredHeartbeats();
  EXPECT_EQ(HeartbeatController::DecodeAndDecompress(payload),
            HeartbeatController::BuildPayloadJson(TwoAgents()));
  // The last logged date stays: today is not logged again.
  EXPECT_EQ(Stored(), (HeartbeatLog{Day(65), {}}));
  LogAndWait();
  EXPECT_EQ(Stored(), (HeartbeatLog{Day(65), {}}));
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatTakeOutTest, TodaysHeartbeatComesFromTheFirstAgentOnly) {
  HeartbeatLog log;
  log.last_logged_date = Day(65);
  log.heartbeats["a"] = {Day(64), Day(65)};
  log.heartbeats["b"] = {Day(65)};
  log.heartbeats["c"] = {Day(65)};
  Store(log);
  EXPECT_EQ(controller().GetAndResetTodaysHeartbeat(), "a");
  log.heartbeats["a"] = {Day(64)};
  EXPECT_EQ(Stored(), log);

  // Once a day: "b" keeps its date.
  peer().ForgetFetchTimes();
  EXPECT_EQ(controller().GetAndResetTodaysHeartbeat(), "");
  WaitForTasks();
  EXPECT_EQ(Stored(), log);

  // An agent left without dates is gone from the file.
  dates_.set_date(Day(64));
  peer().ForgetFetchTimes();
  EXPECT_EQ(controller().GetAndResetTodaysHeartbeat(), "a");
  log.heartbeats.erase("a");
  EXPECT_EQ(Stored(), log);
}

TEST_F(HeartbeatTakeOutTest, SecondCallWithinTheIntervalSchedulesNothing) {
  for (TakeOut take_out : {kStored, kToday}) {
    dates_.set_date(Day(65));
    NewController();
    Store(TwoAgents());
    EXPECT_NE((controller().*take_out)(), "");

    // A new day with a new heartbeat, which a scheduled task would take.
    dates_.set_date(Day(66));
    HeartbeatLog next = TwoAgents();
    next.heartbeats["test-agent/1"].push_back(Day(66));
    Store(next);
    EXPECT_EQ((controller().*take_out)(), "");
    WaitForTasks();
    EXPECT_EQ(Stored(), next);
  }
}

// Each operation keeps its own interval: one call of each, at once.
TEST_F(HeartbeatTakeOutTest, EachOperationHasItsOwnInterval) {
  Store(TwoAgents());
  EXPECT_EQ(controller().GetAndResetTodaysHeartbeat(), "test-agent/1");
  HeartbeatLog rest = TwoAgents();
  rest.heartbeats["test-agent/1"] = {Day(3)};
  EXPECT_EQ(HeartbeatController::DecodeAndDecompress(
                controller().GetAndResetStoredHeartbeats()),
            HeartbeatController::BuildPayloadJson(rest));
}

// The interval is a least time: a call exactly that long after the last
// accepted one is accepted.
TEST_F(HeartbeatTakeOutTest, CallAtTheEndOfTheIntervalIsAccepted) {
  const int64_t interval =
      static_cast<int64_t>(HeartbeatController::kMinFetchIntervalSeconds);
  const struct {
    const char* name;
    TakeOut take_out;
    int64_t seconds_ago;
    bool accepted;
  } cases[] = {
      {"stored, exactly the interval", kStored, interval, true},
      {"stored, a second less", kStored, interval - 1, false},
      {"today, exactly the interval", kToday, interval, true},
      {"today, a second less", kToday, interval - 1, false},
  };
  for (const auto& c : cases) {
    std::string result;
    // The call compares with the clock's second at its start: a round in
    // which the second changed around the call is repeated.
    for (int round = 0; round < 5; ++round) {
      NewController();
      Store(TwoAgents());
      const int64_t before = static_cast<int64_t>(std::time(nullptr));
      peer().SetFetchTimes(before - c.seconds_ago);
      result = (controller().*c.take_out)();
      if (static_cast<int64_t>(std::time(nullptr)) == before) break;
    }
    EXPECT_EQ(result != "", c.accepted) << c.name;
    WaitForTasks();
    EXPECT_EQ(Stored() == TwoAgents(), !c.accepted) << c.name;
  }
}

TEST_F(HeartbeatTakeOutTest, NothingMoreComesOutOnAnAlreadyFlushedDay) {
  Store(TwoAgents());
  EXPECT_NE(controller().GetAndResetStoredHeartbeats(), "");
  HeartbeatLog later = TwoAgents();
  later.heartbeats["late-agent/3"] = {Day(65)};
  Store(later);

  peer().ForgetFetchTimes();
  EXPECT_EQ(controller().GetAndResetStoredHeartbeats(), "");
  EXPECT_EQ(controller().GetAndResetTodaysHeartbeat(), "");
  WaitForTasks();
  EXPECT_EQ(Stored(), later);

  // The next day they come out.
  dates_.set_date(Day(66));
  peer().ForgetFetchTimes();
  EXPECT_EQ(HeartbeatController::DecodeAndDecompress(
                controller().GetAndResetStoredHeartbeats()),
            HeartbeatController::BuildPayloadJson(later));
}

TEST_F(HeartbeatTakeOutTest, NothingToTakeOut) {
  HeartbeatLog old_days = TwoAgents();
  old_days.heartbeats.erase("test-agent/1");
  const struct {
    const char* name;
    TakeOut take_out;
    bool stored;  // Else the file is removed.
    HeartbeatLog log;
  } cases[] = {
      {"stored, empty file", kStored, true, HeartbeatLog()},
      {"today, empty file", kToday, true, HeartbeatLog()},
      {"stored, no agents", kStored, true, HeartbeatLog{Day(65), {}}},
      {"today, not stored today", kToday, true, old_days},
      {"stored, unreadable file", kStored, false, HeartbeatLog()},
      {"today, unreadable file", kToday, false, HeartbeatLog()},
  };
  for (const auto& c : cases) {
    NewController();
    capture_.Clear();
    std::error_code error;
    if (!c.stored) {
      ASSERT_TRUE(std::filesystem::remove(File(), error)) << error.message();
    } else if (c.log == HeartbeatLog()) {
      HeartbeatFolderForTest::WriteBytes(File(), "");
    } else {
      Store(c.log);
    }
    const std::string bytes = HeartbeatFolderForTest::ReadBytes(File());
    EXPECT_EQ((controller().*c.take_out)(), "") << c.name;
    WaitForTasks();
    EXPECT_EQ(std::filesystem::exists(File()), c.stored) << c.name;
    EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(File()), bytes) << c.name;
    if (!c.stored) {
      EXPECT_EQ(capture_.entries(),
                (std::vector<Entry>{
                    {kLogLevelError, "Unable to open '" +
                                         folder_.FilePath("test-app-1") +
                                         "' for reading."}}))
          << c.name;
    }
  }
}

TEST_F(HeartbeatTakeOutTest, TimedOutTakeOutLeavesTheRecords) {
  for (TakeOut take_out : {kStored, kToday}) {
    Store(TwoAgents());
    BlockingDateProvider blocking;
    HeartbeatController held(".test-app-1", logger_, blocking,
                             &CurrentUserAgent, folder_.directory_name());
    // The task is held until the call gave up after its usual wait.
    EXPECT_EQ((held.*take_out)(), "");
    blocking.open_.Post();
    ASSERT_TRUE(HeartbeatControllerPeerForTest(held).WaitForQueuedTasks());
    EXPECT_EQ(Stored(), TwoAgents());

    // The records are still there for the next call.
    HeartbeatControllerPeerForTest(held).ForgetFetchTimes();
    HeartbeatControllerPeerForTest(held).set_fetch_wait_ms(10000);
    blocking.open_.Post();
    EXPECT_NE((held.*take_out)(), "");
    EXPECT_FALSE(Stored() == TwoAgents());
  }
}

// The caller gives up while the task writes the file: the task puts the
// records back, and says so when it cannot.
TEST_F(HeartbeatTakeOutTest, CallerGivingUpDuringTheWriteGetsRecordsBack) {
  for (TakeOut take_out : {kStored, kToday}) {
    for (bool restore_fails : {false, true}) {
      const std::string name =
          std::string(take_out == kStored ? "stored" : "today") +
          (restore_fails ? ", restore fails" : "");
      // The task must reach its write before the caller gives up. A short
      // wait keeps the test quick; a machine too slow for it gets the usual
      // wait in a second round.
      int writes_seen = 0;
      std::string result;
      for (int wait_ms : {1000, 10000}) {
        NewController();
        Store(TwoAgents());
        capture_.Clear();
        Semaphore caller_returned(0);
        std::atomic<int> writes(0);
        peer().storage().SetWriteBytesForTest(
            [&](std::FILE* file, const uint8_t* data, size_t size) {
              const int write = writes++;
              // Held until the caller has given up.
              if (write == 0) caller_returned.Wait();
              if (write == 1 && restore_fails) return false;
              return std::fwrite(data, 1, size, file) == size;
            });
        peer().set_fetch_wait_ms(wait_ms);
        result = "not returned";
        std::thread caller([&] { result = (controller().*take_out)(); });
        caller.join();
        caller_returned.Post();
        const bool tasks_ran = peer().WaitForQueuedTasks();
        writes_seen = writes.load();
        ASSERT_TRUE(tasks_ran) << name;
        if (writes_seen > 0) break;  // Else the task came too late.
      }
      EXPECT_EQ(result, "") << name;
      EXPECT_EQ(writes_seen, 2) << name;
      if (!restore_fails) {
        EXPECT_EQ(Stored(), TwoAgents()) << name;
        EXPECT_EQ(capture_.entries(), std::vector<Entry>()) << name;
      } else {
        EXPECT_FALSE(Stored() == TwoAgents()) << name;
        EXPECT_EQ(
            capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelError, "Unable to put the heartbeats taken out of '" +
                                     folder_.FilePath("test-app-1") +
                                     "' back; they are lost."}}))
            << name;
      }
    }
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase

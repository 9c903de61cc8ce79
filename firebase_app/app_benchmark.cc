// Apps and heartbeats: what LogHeartbeat costs its caller (next to a plain
// mutex-guarded queue with a consumer thread, measured in the same run), the
// recording task with and without the day already known, and App::Create.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "benchmark/benchmark.h"
#include "firebase_app/app.h"
#include "firebase_app/app_options.h"
#include "firebase_app/app_peer_for_test.h"
#include "firebase_app/app_registry.h"
#include "firebase_app/app_registry_lock.h"
#include "firebase_app/heartbeat/date_provider.h"
#include "firebase_app/heartbeat/heartbeat_controller.h"
#include "firebase_app/heartbeat/heartbeat_controller_peer_for_test.h"
#include "firebase_app/library_registry.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"
#include "firebase_app/support/test_local_folder.h"

namespace firebase {
namespace {

// The controllers' user-agent source, as the App hands it to them.
std::string CurrentUserAgent() {
  MutexLock lock(AppRegistryLock());
  return App::GetUserAgent();
}

// The next day on every call, across all instances (the file outlives each
// run): every recording task has work to do.
class AdvancingDateProvider : public heartbeat::DateProvider {
 public:
  std::string GetDate() const override {
    static std::atomic<int64_t> day{20000};
    return heartbeat::FormatUtcDate(++day * int64_t{86400});
  }
};

struct Environment {
  Environment() {
    // A private data folder, and the user agent of a typical process.
    App::RegisterLibrary("flutter-fire-core", "4.14.0");
    RegisterDefaultLibraries();
  }
  TestLocalFolder folder;
  Logger logger{SystemLogger::Get()};
};

Environment& Env() {
  static Environment* environment = new Environment();
  return *environment;
}

// The reference: a deque of function objects under a mutex, drained by a
// consumer thread that waits on a condition variable.
class DequeQueue {
 public:
  DequeQueue() : consumer_([this] { Consume(); }) {}
  ~DequeQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    consumer_.join();
  }
  void Push(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void Consume() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return done_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool done_ = false;
  std::thread consumer_;
};

// Both queues are drained every kBatch calls, outside the timing, so that
// neither measures a queue that grows without bound.
constexpr int kBatch = 1000;

void BM_DequePushWithNotify(benchmark::State& state) {
  std::atomic<int> counter{0};  // Outlives the queue, which runs what is left.
  DequeQueue queue;
  int queued = 0;
  for (auto _ : state) {
    queue.Push([&counter] { ++counter; });
    if (++queued % kBatch == 0) {
      state.PauseTiming();
      while (counter < queued) std::this_thread::yield();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DequePushWithNotify);

// LogHeartbeat as its caller sees it: today is already logged, so each task
// ends after its date comparison and the worker keeps up.
void BM_LogHeartbeatCaller(benchmark::State& state) {
  heartbeat::DateProviderImpl dates;
  heartbeat::HeartbeatController controller(".bench-log", Env().logger, dates,
                                            &CurrentUserAgent);
  heartbeat::HeartbeatControllerPeerForTest peer(controller);
  controller.LogHeartbeat();
  peer.WaitForQueuedTasks();
  int queued = 0;
  for (auto _ : state) {
    controller.LogHeartbeat();
    if (++queued % kBatch == 0) {
      state.PauseTiming();
      peer.WaitForQueuedTasks();
      state.ResumeTiming();
    }
  }
  peer.WaitForQueuedTasks();
}
BENCHMARK(BM_LogHeartbeatCaller);

// The recording task once today is known in memory: no file access.
void BM_RecordingTaskDayInMemory(benchmark::State& state) {
  heartbeat::DateProviderImpl dates;
  heartbeat::HeartbeatController controller(".bench-memory", Env().logger,
                                            dates, &CurrentUserAgent);
  heartbeat::HeartbeatControllerPeerForTest peer(controller);
  peer.RecordTodaysHeartbeat();
  for (auto _ : state) peer.RecordTodaysHeartbeat();
}
BENCHMARK(BM_RecordingTaskDayInMemory);

// The recording task on a new day: read the file, add the date, write the
// file (temporary file, flush to disk, rename). The file holds 30 dates.
void BM_RecordingTaskNewDay(benchmark::State& state) {
  AdvancingDateProvider dates;
  heartbeat::HeartbeatController controller(".bench-new-day", Env().logger,
                                            dates, &CurrentUserAgent);
  heartbeat::HeartbeatControllerPeerForTest peer(controller);
  for (int i = 0; i < 30; ++i) peer.RecordTodaysHeartbeat();
  for (auto _ : state) peer.RecordTodaysHeartbeat();
}
BENCHMARK(BM_RecordingTaskNewDay)->UseRealTime();

// The recording task in a new process on a day the file already holds:
// read the file, find the day, stop.
void BM_RecordingTaskDayInFile(benchmark::State& state) {
  heartbeat::DateProviderImpl dates;
  {
    heartbeat::HeartbeatController writer(".bench-file", Env().logger, dates,
                                          &CurrentUserAgent);
    heartbeat::HeartbeatControllerPeerForTest(writer).RecordTodaysHeartbeat();
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh controller knows nothing in memory.
    auto controller = std::make_unique<heartbeat::HeartbeatController>(
        ".bench-file", Env().logger, dates, &CurrentUserAgent);
    heartbeat::HeartbeatControllerPeerForTest peer(*controller);
    state.ResumeTiming();
    peer.RecordTodaysHeartbeat();
    state.PauseTiming();
    controller.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RecordingTaskDayInFile);

// App::Create with every required field set (no configuration file read);
// the App is destroyed outside the timing.
void BM_AppCreate(benchmark::State& state) {
  Env();
  LogSetLevel(kLogLevelInfo);
  AppOptions options;
  options.set_api_key("test-api-key-1");
  options.set_app_id("1:123:test:app");
  options.set_project_id("test-project-1");
  for (auto _ : state) {
    App* app = App::Create(options, "bench");
    state.PauseTiming();
    // Let the first heartbeat finish, as it would in a running process.
    heartbeat::HeartbeatControllerPeerForTest(
        *AppPeerForTest::heartbeat_controller(*app))
        .WaitForQueuedTasks();
    delete app;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppCreate)->UseRealTime();

}  // namespace
}  // namespace firebase

BENCHMARK_MAIN();

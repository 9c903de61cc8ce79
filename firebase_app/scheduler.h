#ifndef FIREBASE_APP_SCHEDULER_H_
#define FIREBASE_APP_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "firebase_app/callback.h"
#include "firebase_app/mutex.h"
#include "firebase_app/semaphore.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {
namespace scheduler {

// Milliseconds since an arbitrary fixed point of a monotonic clock (the
// system tick count on Windows). Never goes backwards.
uint64_t TickCountMilliseconds();

struct RequestStatusBlock;

// The caller's view of one scheduled request. Copies share the request's
// status, which stays readable after the scheduler is gone. A default
// handle refers to no request.
//
//   Scheduler scheduler;
//   RequestHandle handle = scheduler.Schedule([] { Poll(); }, 0, 50);
//   ...
//   handle.Cancel();  // no run starts after this returns
class RequestHandle {
 public:
  RequestHandle() = default;
  explicit RequestHandle(std::shared_ptr<RequestStatusBlock> status);

  // Cancels the request: true if this call cancelled it; false for an empty
  // handle, a request already cancelled, or a one-shot request that already
  // ran. A repeating request can be cancelled after any number of runs.
  // Waits while the request's callback runs; a callback must not cancel or
  // query its own request.
  bool Cancel();
  bool IsCancelled() const;
  // Whether the callback has run at least once.
  bool IsTriggered() const;

 private:
  std::shared_ptr<RequestStatusBlock> status_;
};

// Runs callbacks on one worker thread of its own, each after a delay and
// optionally again at a fixed interval, strictly one at a time in order of
// due time (requests due at the same millisecond in the order they were
// scheduled). The thread starts with the first request. All operations may
// be called from any thread except the worker itself (ShutDown and
// destruction wait for it).
class Scheduler {
 public:
  Scheduler();
  // ShutDown, then discards every queued request without running it.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Queues `callback` (not null) to run `delay_ms` milliseconds from now,
  // then every `repeat_ms` milliseconds after the start of the previous run
  // (0: once). Delays of any size are waited out; due times past the end of
  // the clock saturate. Throws std::system_error when the worker thread
  // cannot be started. After ShutDown the request is queued but never runs.
  RequestHandle Schedule(std::unique_ptr<callback::Callback> callback,
                         uint64_t delay_ms = 0, uint64_t repeat_ms = 0);
  // As above for a function object, which must not be empty.
  RequestHandle Schedule(std::function<void()> function, uint64_t delay_ms = 0,
                         uint64_t repeat_ms = 0);

  // Stops the worker and waits for it to end: a callback that is running
  // completes, and no other starts, whether due or not (also when a
  // repeating request is due again before its run ends). Later calls do
  // nothing.
  void ShutDown();

 private:
  struct RequestData;
  // Orders the heap so that the smallest (due_ms, id) is on top.
  struct LaterRequest {
    bool operator()(const std::unique_ptr<RequestData>& a,
                    const std::unique_ptr<RequestData>& b) const;
  };

  void WorkerLoop();
  void PushRequest(std::unique_ptr<RequestData> request) REQUIRES(mutex_);
  // Runs `request` if it is still wanted; returns it when it must run again.
  static std::unique_ptr<RequestData> RunRequest(
      std::unique_ptr<RequestData> request);

  Mutex mutex_;
  std::thread worker_ GUARDED_BY(mutex_);
  uint64_t next_id_ GUARDED_BY(mutex_) = 0;
  bool terminating_ GUARDED_BY(mutex_) = false;
  // A binary heap ordered by LaterRequest.
  std::vector<std::unique_ptr<RequestData>> queue_ GUARDED_BY(mutex_);
  Semaphore wake_;
};

namespace internal {

// The longest single wait on the wake semaphore; longer waits are split.
constexpr uint64_t kMaxWaitMilliseconds = 0x7fffffff;

// How long the worker waits when the earliest request is due at `due_ms`
// and the clock reads `now_ms` (< `due_ms`): the time left, capped at
// kMaxWaitMilliseconds.
int WaitMilliseconds(uint64_t now_ms, uint64_t due_ms);

// `now_ms` + `delay_ms`, saturated at the largest tick count.
uint64_t DueTime(uint64_t now_ms, uint64_t delay_ms);

}  // namespace internal

}  // namespace scheduler
}  // namespace firebase

#endif  // FIREBASE_APP_SCHEDULER_H_

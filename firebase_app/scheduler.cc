/*
 * Runs callbacks after a delay, once or repeatedly, on a single worker thread fed by a heap of
 * requests. Schedule pushes a request and posts a semaphore; WorkerLoop takes the earliest request
 * once it is due, runs it with the queue unlocked, and pushes it back if it repeats. A handle
 * shares only the status block with its request, so cancelling marks that block and the request
 * stays queued until the worker takes it and drops it.
 */
#include "firebase_app/scheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace firebase {
namespace scheduler {

// Shared by a request and every copy of its handle.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeating) : repeating(repeating) {}

  // Held while the request's callback runs.
  Mutex mutex{kMutexModeNonRecursive};
  bool cancelled GUARDED_BY(mutex) = false;
  // Set after the callback returns and never cleared, so it stays true between repeats.
  bool triggered GUARDED_BY(mutex) = false;
  const bool repeating;
};

struct Scheduler::RequestData {
  uint64_t id;
  std::unique_ptr<callback::Callback> callback;
  uint64_t delay_ms;
  uint64_t repeat_ms;
  // Heap key: change it only while the request is outside the queue.
  uint64_t due_ms;
  std::shared_ptr<RequestStatusBlock> status;
};

namespace internal {

int WaitMilliseconds(uint64_t now_ms, uint64_t due_ms) {
  // The cap comes before the cast: with 2^32 ms left the result is 0x7fffffff, where a bare cast
  // would give 0.
  return static_cast<int>(std::min(due_ms - now_ms, kMaxWaitMilliseconds));
}

uint64_t DueTime(uint64_t now_ms, uint64_t delay_ms) {
  const uint64_t kLatest = std::numeric_limits<uint64_t>::max();
  // Compares with the room left, so a sum that would wrap is never formed.
  return delay_ms > kLatest - now_ms ? kLatest : now_ms + delay_ms;
}

}  // namespace internal

RequestHandle::RequestHandle(std::shared_ptr<RequestStatusBlock> status)
    : status_(std::move(status)) {}

bool RequestHandle::Cancel() {
  if (!status_) return false;
  MutexLock lock(status_->mutex);
  if (status_->cancelled || (!status_->repeating && status_->triggered)) {
    return false;
  }
  status_->cancelled = true;
  return true;
}

bool RequestHandle::IsCancelled() const {
  if (!status_) return false;
  MutexLock lock(status_->mutex);
  return status_->cancelled;
}

bool RequestHandle::IsTriggered() const {
  if (!status_) return false;
  MutexLock lock(status_->mutex);
  return status_->triggered;
}

bool Scheduler::LaterRequest::operator()(
    const std::unique_ptr<RequestData>& a,
    const std::unique_ptr<RequestData>& b) const {
  // Reversed on purpose: the standard heap functions keep the greatest element in front.
  if (a->due_ms != b->due_ms) return a->due_ms > b->due_ms;
  return a->id > b->id;
}

Scheduler::Scheduler() : mutex_(kMutexModeRecursive), wake_(0) {}

Scheduler::~Scheduler() {
  ShutDown();
  // The worker has ended, so nothing else touches the queue; its callbacks
  // are destroyed without running.
  MutexLock lock(mutex_);
  queue_.clear();
}

RequestHandle Scheduler::Schedule(std::unique_ptr<callback::Callback> callback,
                                  uint64_t delay_ms, uint64_t repeat_ms) {
  MutexLock lock(mutex_);
  if (!worker_.joinable() && !terminating_) {
    worker_ = std::thread(&Scheduler::WorkerLoop, this);
  }
  std::unique_ptr<RequestData> request(new RequestData());
  request->id = ++next_id_;
  request->callback = std::move(callback);
  request->delay_ms = delay_ms;
  request->repeat_ms = repeat_ms;
  request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  RequestHandle handle(request->status);
  // Read under the lock, so requests with equal delays get due times that follow their ids.
  request->due_ms = internal::DueTime(TickCountMilliseconds(), delay_ms);
  PushRequest(std::move(request));
  // The new request may be due before the one being waited for. The semaphore keeps the post even
  // if the worker is not waiting yet.
  wake_.Post();
  return handle;
}

RequestHandle Scheduler::Schedule(std::function<void()> function,
                                  uint64_t delay_ms, uint64_t repeat_ms) {
  return Schedule(std::unique_ptr<callback::Callback>(
                      new callback::CallbackStdFunction(std::move(function))),
                  delay_ms, repeat_ms);
}

void Scheduler::ShutDown() {
  std::thread worker;
  {
    MutexLock lock(mutex_);
    if (terminating_) return;
    terminating_ = true;
    // Moved out so that the join happens without the mutex, which the worker needs in order to see
    // the flag and end.
    worker = std::move(worker_);
  }
  wake_.Post();
  if (worker.joinable()) worker.join();
}

void Scheduler::PushRequest(std::unique_ptr<RequestData> request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), LaterRequest());
}

void Scheduler::WorkerLoop() {
  for (;;) {
    const uint64_t now = TickCountMilliseconds();
    std::unique_ptr<RequestData> request;
    int wait_ms = -1;  // Unlimited: nothing is queued.
    {
      MutexLock lock(mutex_);
      // Looked at before every run, not only after a wait: a repeating
      // request whose runs take longer than its interval is always due, so
      // the worker would never wait again.
      if (terminating_) return;
      if (!queue_.empty()) {
        if (now < queue_.front()->due_ms) {
          wait_ms = internal::WaitMilliseconds(now, queue_.front()->due_ms);
        } else {
          std::pop_heap(queue_.begin(), queue_.end(), LaterRequest());
          request = std::move(queue_.back());
          queue_.pop_back();
        }
      }
    }
    if (!request) {
      if (wait_ms < 0) {
        wake_.Wait();
      } else {
        wake_.TimedWait(wait_ms);
      }
      // Many posts since the last look need only one more look.
      while (wake_.TimedWait(0)) {
      }
      continue;
    }
    request = RunRequest(std::move(request));
    // A run taken at 1000 with an interval of 50 is due again at 1050. If it ends at 1080, the
    // next run starts at once and counts from there, so missed intervals are not made up.
    if (request) {
      // Counted from when this run was taken, not from when it ended.
      request->due_ms = internal::DueTime(now, request->repeat_ms);
      MutexLock lock(mutex_);
      PushRequest(std::move(request));
    }
  }
}

std::unique_ptr<Scheduler::RequestData> Scheduler::RunRequest(
    std::unique_ptr<RequestData> request) {
  std::shared_ptr<RequestStatusBlock> status = request->status;
  bool again = false;
  {
    // Held across the run, so a successful Cancel means that no run is in progress or will follow.
    MutexLock lock(status->mutex);
    if (request->callback && !status->cancelled) {
      request->callback->Run();
      status->triggered = true;
      again = request->repeat_ms != 0;
    }
  }
  if (!again) request.reset();
  return request;
}

}  // namespace scheduler
}  // namespace firebase

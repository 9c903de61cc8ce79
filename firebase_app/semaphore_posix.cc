#include "firebase_app/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace firebase {
namespace {

struct PosixSemaphore {
  explicit PosixSemaphore(int initial_count) : count(initial_count) {}

  std::mutex mutex;
  std::condition_variable posted;
  int count;
};

}  // namespace

Semaphore::Semaphore(int initial_count)
    : handle_(new PosixSemaphore(initial_count)) {}

Semaphore::~Semaphore() { delete static_cast<PosixSemaphore*>(handle_); }

void Semaphore::Post() {
  PosixSemaphore* s = static_cast<PosixSemaphore*>(handle_);
  // Notified under the lock: a waiter woken by this count may destroy the
  // semaphore as soon as it can take the lock.
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->count == kMaxCount) return;
  ++s->count;
  s->posted.notify_one();
}

void Semaphore::Wait() {
  PosixSemaphore* s = static_cast<PosixSemaphore*>(handle_);
  std::unique_lock<std::mutex> lock(s->mutex);
  s->posted.wait(lock, [s] { return s->count > 0; });
  --s->count;
}

bool Semaphore::TimedWait(int milliseconds) {
  PosixSemaphore* s = static_cast<PosixSemaphore*>(handle_);
  // steady_clock: a change of the wall clock must not stretch or cut the wait.
  auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  std::unique_lock<std::mutex> lock(s->mutex);
  if (!s->posted.wait_until(lock, deadline, [s] { return s->count > 0; })) {
    return false;
  }
  --s->count;
  return true;
}

}  // namespace firebase

#ifndef FIREBASE_APP_MUTEX_H_
#define FIREBASE_APP_MUTEX_H_

#include <atomic>
#include <thread>

#include "firebase_app/thread_annotations.h"

namespace firebase {

// Mode word of a Mutex. Bit 0 selects the recursive mode.
enum MutexMode {
  // One acquisition at a time; the holder blocks if it acquires again, and
  // any thread may release it.
  kMutexModeNonRecursive = 0,
  // The holder may acquire again and must release as often as it acquired.
  kMutexModeRecursive = 1,
};

// A process-local lock over a kernel object (on Windows a mutex in the
// recursive mode, a semaphore of count 1 otherwise). Safe to use from any
// thread. A failed wait is reported through LogAssert and Acquire then
// returns without holding the lock.
class CAPABILITY("mutex") Mutex {
 public:
  explicit Mutex(MutexMode mode = kMutexModeRecursive);
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits without time limit.
  void Acquire() ACQUIRE();
  void Release() RELEASE();

  MutexMode mode() const { return mode_; }

  // Whether the calling thread holds this lock. Always false in the
  // non-recursive mode, whose holder is not known (any thread may release).
  bool HeldByCurrentThread() const {
    return holder_.load(std::memory_order_relaxed) ==
           std::this_thread::get_id();
  }

 private:
  // Called by the platform's Acquire once it holds the lock, and by its
  // Release before it lets go.
  void NoteAcquired() {
    if (!(mode_ & kMutexModeRecursive)) return;
    if (hold_count_++ == 0) {
      holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
  }
  void NoteReleasing() {
    if (!(mode_ & kMutexModeRecursive) || hold_count_ == 0) return;
    if (--hold_count_ == 0) {
      holder_.store(std::thread::id(), std::memory_order_relaxed);
    }
  }

  // The platform object; owned.
  void* handle_;
  MutexMode mode_;
  // Recursive mode: the holding thread and how often it acquired. Only the
  // holder writes them; a thread that does not hold the lock never finds
  // its own id in `holder_`.
  std::atomic<std::thread::id> holder_{};
  int hold_count_ = 0;
};

// Holds a Mutex for the lifetime of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Acquire();
  }
  ~MutexLock() RELEASE() { mutex_.Release(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_MUTEX_H_

#ifndef FIREBASE_APP_MUTEX_H_
#define FIREBASE_APP_MUTEX_H_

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

 private:
  // The platform object; owned.
  void* handle_;
  MutexMode mode_;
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

#include "firebase_app/mutex.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "firebase_app/log.h"

namespace firebase {
namespace {

// The same text as the Windows build reports, so a failed wait reads alike on
// every platform.
constexpr char kWaitFailed[] = "ret == ((((DWORD )0x00000000L) ) + 0 )";

// Recursive mode: a recursive pthread mutex. Non-recursive mode: a binary
// semaphore, so that the holder blocks on a second acquisition (instead of
// undefined behaviour) and another thread may release it, as on Windows.
struct PosixMutex {
  explicit PosixMutex(bool recursive) : recursive(recursive) {
    if (recursive) {
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
      pthread_mutex_init(&recursive_mutex, &attr);
      pthread_mutexattr_destroy(&attr);
    }
  }
  ~PosixMutex() {
    if (recursive) pthread_mutex_destroy(&recursive_mutex);
  }

  const bool recursive;
  pthread_mutex_t recursive_mutex;
  std::mutex state_mutex;
  std::condition_variable state_changed;
  bool available = true;
};

}  // namespace

Mutex::Mutex(MutexMode mode)
    : handle_(new PosixMutex((mode & kMutexModeRecursive) != 0)), mode_(mode) {}

Mutex::~Mutex() { delete static_cast<PosixMutex*>(handle_); }

void Mutex::Acquire() {
  PosixMutex* m = static_cast<PosixMutex*>(handle_);
  if (m->recursive) {
    if (pthread_mutex_lock(&m->recursive_mutex) != 0) {
      LogAssert(kWaitFailed);
      return;
    }
    NoteAcquired();
    return;
  }
  std::unique_lock<std::mutex> lock(m->state_mutex);
  m->state_changed.wait(lock, [m] { return m->available; });
  m->available = false;
}

void Mutex::Release() {
  PosixMutex* m = static_cast<PosixMutex*>(handle_);
  if (m->recursive) {
    NoteReleasing();
    pthread_mutex_unlock(&m->recursive_mutex);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m->state_mutex);
    // Like a semaphore of maximum count 1: releasing a free lock changes
    // nothing.
    m->available = true;
  }
  m->state_changed.notify_one();
}

}  // namespace firebase

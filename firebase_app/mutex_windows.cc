/*
 * Implements Mutex with a Win32 mutex or semaphore, chosen by mode; the holder is recorded only
 * after a successful wait.
 */
#include "firebase_app/mutex.h"

#include <windows.h>

#include "firebase_app/log.h"

namespace firebase {

Mutex::Mutex(MutexMode mode) : handle_(nullptr), mode_(mode) {
  // Creation failures surface as a failed wait on the invalid handle.
  if (mode_ & kMutexModeRecursive) {
    handle_ = CreateMutexA(nullptr, FALSE, nullptr);
  } else {
    // Initial and maximum count are both 1: the lock starts free, and releasing a free lock leaves
    // the count at 1.
    handle_ = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  }
}

Mutex::~Mutex() { CloseHandle(handle_); }

void Mutex::Acquire() {
  DWORD ret = WaitForSingleObject(handle_, INFINITE);
  if (ret != WAIT_OBJECT_0) {
    LogAssert("ret == ((((DWORD )0x00000000L) ) + 0 )");
    return;
  }
  NoteAcquired();
}

void Mutex::Release() {
  if (mode_ & kMutexModeRecursive) {
    // Must precede ReleaseMutex: afterwards another thread may own the lock and write the same
    // fields.
    NoteReleasing();
    ReleaseMutex(handle_);
  } else {
    ReleaseSemaphore(handle_, 1, nullptr);
  }
}

}  // namespace firebase

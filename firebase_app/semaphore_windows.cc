/*
 * Maps each semaphore operation onto one Win32 semaphore object, held from constructor to
 * destructor.
 */
#include "firebase_app/semaphore.h"

#include <windows.h>

namespace firebase {

Semaphore::Semaphore(int initial_count)
    : handle_(CreateSemaphoreA(nullptr, initial_count, kMaxCount, nullptr)) {}

Semaphore::~Semaphore() { CloseHandle(handle_); }

// At kMaxCount the release fails and leaves the count unchanged, which drops the post.
void Semaphore::Post() { ReleaseSemaphore(handle_, 1, nullptr); }

void Semaphore::Wait() { WaitForSingleObject(handle_, INFINITE); }

bool Semaphore::TimedWait(int milliseconds) {
  // Without the clamp, -1 would convert to INFINITE.
  DWORD timeout = milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds);
  return WaitForSingleObject(handle_, timeout) == WAIT_OBJECT_0;
}

}  // namespace firebase

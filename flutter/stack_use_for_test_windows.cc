/*
 * Runs a function to its end on a new Win32 thread with a chosen stack size, passing the function
 * and its argument through ThreadMain and blocking the caller until the thread ends.
 */
#include <windows.h>

#include "flutter/stack_use_for_test.h"

namespace flutter {

namespace {

struct Start {
  void (*entry)(void*);
  void* argument;
};

DWORD WINAPI ThreadMain(void* start) {
  static_cast<Start*>(start)->entry(static_cast<Start*>(start)->argument);
  return 0;
}

}  // namespace

bool RunOnThreadWithStack(size_t stack_size, void (*entry)(void*),
                          void* argument, std::string* error) {
  // The new thread reads this through a pointer into the caller's frame, so it must stay alive
  // until ThreadMain has read both fields.
  Start start{entry, argument};
  // A reservation of |stack_size|, committed as it grows, as the main
  // thread's stack is.
  HANDLE thread = CreateThread(nullptr, stack_size, ThreadMain, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    *error = "CreateThread failed: " + std::to_string(GetLastError());
    return false;
  }
  DWORD wait = WaitForSingleObject(thread, INFINITE);
  // Read before CloseHandle, which may overwrite the thread's last error; the value means
  // something only if the wait failed.
  DWORD wait_error = GetLastError();
  CloseHandle(thread);
  if (wait != WAIT_OBJECT_0) {
    *error = "WaitForSingleObject failed: " + std::to_string(wait_error);
    return false;
  }
  return true;
}

}  // namespace flutter

#include <windows.h>

#include <cstring>
#include <string>

#include "firebase_app/support/startup_trace.h"

namespace firebase {
namespace internal {
namespace {

HANDLE g_trace_file = INVALID_HANDLE_VALUE;

// Taken around every write, by every image and process of the session.
// Wine appends through separate handles without ordering the writes: two
// lines written at the same moment (the heartbeat thread's beside the main
// thread's) overwrote each other's start. Windows appends each write whole;
// there the lock only orders what was already safe.
HANDLE g_write_lock = nullptr;

// How long a write waits for another one; then it goes ahead unlocked
// rather than hold its thread up.
constexpr DWORD kWriteLockWaitMilliseconds = 1000;

}  // namespace

bool OpenStartupTraceFile(const char* variable) {
  const std::wstring name(variable, variable + std::strlen(variable));
  wchar_t path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(name.c_str(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // Append-only access: every write goes to the end, also when other images
  // and processes write to the same file.
  g_trace_file =
      ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_trace_file == INVALID_HANDLE_VALUE) return false;
  g_write_lock =
      ::CreateMutexW(nullptr, FALSE, L"Local\\corvane_startup_trace_write");
  return true;
}

void WriteStartupTraceLine(const char* line, int size) {
  DWORD wait = g_write_lock ? ::WaitForSingleObject(g_write_lock,
                                                    kWriteLockWaitMilliseconds)
                            : WAIT_FAILED;
  // An abandoned lock (its holder ended mid-write) is owned all the same.
  const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  DWORD written = 0;
  ::WriteFile(g_trace_file, line, static_cast<DWORD>(size), &written, nullptr);
  if (locked) ::ReleaseMutex(g_write_lock);
}

long long StartupTraceClockMicroseconds() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER ticks;  // 100 ns since 1601-01-01.
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  constexpr unsigned long long kTicksFrom1601To1970 = 116444736000000000ULL;
  return static_cast<long long>((ticks.QuadPart - kTicksFrom1601To1970) / 10);
}

unsigned long StartupTraceThreadId() { return ::GetCurrentThreadId(); }

}  // namespace internal
}  // namespace firebase

#include <windows.h>

#include <cstring>
#include <string>

#include "firebase_app/support/startup_trace.h"

namespace firebase {
namespace internal {
namespace {

HANDLE g_trace_file = INVALID_HANDLE_VALUE;

}  // namespace

bool OpenStartupTraceFile(const char* variable) {
  const std::wstring name(variable, variable + std::strlen(variable));
  wchar_t path[MAX_PATH];
  DWORD length = ::GetEnvironmentVariableW(name.c_str(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // Append-only writing: every write goes to the end, also when other images
  // and processes write to the same file. Reading is what LockFileEx needs.
  g_trace_file = ::CreateFileW(path, FILE_APPEND_DATA | FILE_READ_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return g_trace_file != INVALID_HANDLE_VALUE;
}

// Under Wine an appending write is not atomic: two writers (threads, or the
// images of one process, each with its handle) may write at the same place
// and tear or lose each other's lines. A lock held across
// the one write, on a byte far beyond any end the file reaches, lets one
// writer of any image or process at a time append. Windows appends
// atomically anyway; should the lock fail, the line is written all the same.
void WriteStartupTraceLine(const char* line, int size) {
  OVERLAPPED lock_byte = {};
  lock_byte.OffsetHigh = 0x40000000;  // 2^62
  const bool locked =
      ::LockFileEx(g_trace_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte);
  DWORD written = 0;
  ::WriteFile(g_trace_file, line, static_cast<DWORD>(size), &written, nullptr);
  if (locked) ::UnlockFileEx(g_trace_file, 0, 1, 0, &lock_byte);
}

void CloseStartupTraceFile() {
  if (g_trace_file != INVALID_HANDLE_VALUE) ::CloseHandle(g_trace_file);
  g_trace_file = INVALID_HANDLE_VALUE;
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

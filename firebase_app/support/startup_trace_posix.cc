/*
 * Keeps one process-wide descriptor for the trace: opening takes the path from an environment
 * variable, each line goes out in one write call, and closing resets the descriptor to -1 so that
 * a second close does nothing.
 */
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "firebase_app/support/startup_trace.h"

namespace firebase {
namespace internal {
namespace {

int g_trace_file = -1;

}  // namespace

bool OpenStartupTraceFile(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return false;
  g_trace_file = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  return g_trace_file >= 0;
}

// O_APPEND: the kernel moves to the end and writes as one step.
void WriteStartupTraceLine(const char* line, int size) {
  ssize_t ignored = ::write(g_trace_file, line, static_cast<size_t>(size));
  (void)ignored;
}

void CloseStartupTraceFile() {
  if (g_trace_file >= 0) ::close(g_trace_file);
  g_trace_file = -1;
}

long long StartupTraceClockMicroseconds() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The cast makes the product 64-bit: tv_sec 1 and tv_nsec 500000000 give 1500000.
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

unsigned long StartupTraceThreadId() {
  return static_cast<unsigned long>(::syscall(SYS_gettid));
}

}  // namespace internal
}  // namespace firebase

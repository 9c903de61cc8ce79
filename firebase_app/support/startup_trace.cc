#include "firebase_app/support/startup_trace.h"

#include <cstdio>

namespace firebase {
namespace {

constexpr char kTraceVariable[] = "CORVANE_TRACE_STARTUP";

}  // namespace

void TraceStartup(const char* event, const char* detail) {
  // Decided once, by the first call in this image.
  static const bool enabled = internal::OpenStartupTraceFile(kTraceVariable);
  if (!enabled) return;
  char line[256];
  int size = std::snprintf(line, sizeof(line), "%lld %lu %s%s%s\n",
                           internal::StartupTraceClockMicroseconds(),
                           internal::StartupTraceThreadId(), event,
                           detail ? " " : "", detail ? detail : "");
  if (size <= 0) return;
  if (size >= static_cast<int>(sizeof(line))) {
    // Cut, but still one whole line.
    size = sizeof(line) - 1;
    line[size - 1] = '\n';
  }
  internal::WriteStartupTraceLine(line, size);
}

}  // namespace firebase

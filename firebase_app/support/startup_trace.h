#ifndef FIREBASE_APP_SUPPORT_STARTUP_TRACE_H_
#define FIREBASE_APP_SUPPORT_STARTUP_TRACE_H_

namespace firebase {

// Start-up trace: where a start of corvane.exe spends its time
// (scripts/bench-startup --trace, docs/performance.md). Off unless the
// environment variable CORVANE_TRACE_STARTUP names a file when an image that
// links this makes its first call; then every call appends one line to that
// file:
//
//   <microseconds since 1970-01-01 UTC> <thread id> <event>[ <detail>]
//
// The clock is the system's wall clock, so that lines line up with the
// times an outside script takes. Each image that links this keeps its own
// file handle and each line is one appending write, whole even when several
// writers append at once, so the executable, the engine and the application
// can share the file.
//
//   TraceStartup("view-controller");
//   TraceStartup("plugin", row.plugin_name);
//
// When off, a call reads one flag and returns; when the file cannot be
// opened the trace stays off. `event` and `detail` are plain words (no line
// ends); null `detail` writes none. Any thread.
void TraceStartup(const char* event, const char* detail = nullptr);

// Traces `event` with the detail "begin" now and "end" when it goes out of
// scope, for a step with several ways out:
//
//   ScopedStartupTrace trace("heartbeat-task");
class ScopedStartupTrace {
 public:
  explicit ScopedStartupTrace(const char* event) : event_(event) {
    TraceStartup(event_, "begin");
  }
  ~ScopedStartupTrace() { TraceStartup(event_, "end"); }

  ScopedStartupTrace(const ScopedStartupTrace&) = delete;
  ScopedStartupTrace& operator=(const ScopedStartupTrace&) = delete;

 private:
  const char* event_;
};

namespace internal {

// What each platform file provides.
// Opens the file that the environment variable `variable` (ASCII) names for
// appending; false when the variable is unset or empty or the file cannot
// be opened.
bool OpenStartupTraceFile(const char* variable);
// Appends `size` bytes to that file in one write, whole also when other
// threads, images and processes append to the file at the same time.
void WriteStartupTraceLine(const char* line, int size);
// Closes that file (for tests: the trace itself stays open for good).
void CloseStartupTraceFile();
// Microseconds since 1970-01-01 UTC.
long long StartupTraceClockMicroseconds();
unsigned long StartupTraceThreadId();

}  // namespace internal
}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_STARTUP_TRACE_H_

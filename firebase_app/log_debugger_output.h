#ifndef FIREBASE_APP_LOG_DEBUGGER_OUTPUT_H_
#define FIREBASE_APP_LOG_DEBUGGER_OUTPUT_H_

namespace firebase {
namespace internal {

// Receives the debugger line of LogMessagePlatformDefault (no line feed).
typedef void (*DebuggerOutputFunction)(const char* text);

// The platform's debugger writer: OutputDebugStringA on Windows; elsewhere
// there is no debugger output channel and the text is dropped.
void WriteToDebugger(const char* text);

// Replaces the debugger writer (null restores WriteToDebugger) and returns
// the previous one. A seam for tests, which restore it afterwards.
DebuggerOutputFunction SetDebuggerOutputForTesting(
    DebuggerOutputFunction function);

}  // namespace internal
}  // namespace firebase

#endif  // FIREBASE_APP_LOG_DEBUGGER_OUTPUT_H_

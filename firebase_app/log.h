#ifndef FIREBASE_APP_LOG_H_
#define FIREBASE_APP_LOG_H_

#include <cstdarg>

namespace firebase {

// Severity of a log message; compared numerically. Every function below
// takes a value outside these six as the nearest of them.
enum LogLevel {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

// Receives every message that passes the process-wide level: the level, the
// formatted text (at most 510 characters, NUL-terminated, valid only for the
// call) and the callback_data given to LogSetCallback. Never entered by two
// threads at once.
typedef void (*LogCallback)(LogLevel level, const char* message,
                            void* callback_data);

// The process-wide level; messages below it are dropped before formatting.
// Initially kLogLevelInfo.
void LogSetLevel(LogLevel level);
LogLevel LogGetLevel();

// Installs the sink and its callback_data; a null sink selects
// DefaultLogCallback (callback_data is stored either way).
void LogSetCallback(LogCallback callback, void* callback_data);
// Returns the sink and stores its callback_data in `*callback_data`, which
// must not be null (a null pointer is reported as an assertion and the sink
// is still returned).
LogCallback LogGetCallback(void** callback_data);

// Formats the message (cut to 510 characters) and hands it to the sink, under
// the process-wide log lock. Control characters in the formatted text reach
// the sink escaped (\n, \r, \t, else \xHH; cut again to 510 characters), so
// one message is one line whatever text from outside it holds. Nothing is
// allocated per message.
void LogMessageV(LogLevel level, const char* format, va_list args);
void LogMessage(LogLevel level, const char* format, ...);

void LogDebug(const char* format, ...);
void LogInfo(const char* format, ...);
void LogWarning(const char* format, ...);
void LogError(const char* format, ...);
// Reports a broken invariant, as a rule with the text of the failed condition.
// The default sink ends the process; with a custom sink that returns, the
// caller continues with its documented fallback.
void LogAssert(const char* format, ...);

// The default sink: writes the message with LogMessagePlatformDefault and
// aborts the process for kLogLevelAssert.
void DefaultLogCallback(LogLevel level, const char* message,
                        void* callback_data);

// Writes the level's prefix ("DEBUG: " and so on), the full formatted message
// and a line feed to standard output, then the prefix and the message cut to
// 1022 characters in all to the debugger output (on Windows
// OutputDebugStringA; other platforms have no debugger output and drop it).
void LogMessagePlatformDefault(LogLevel level, const char* format, ...);

}  // namespace firebase

#endif  // FIREBASE_APP_LOG_H_

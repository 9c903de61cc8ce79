#include "firebase_app/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firebase_app/log_debugger_output.h"
#include "firebase_app/mutex.h"

namespace firebase {
namespace {

// Indexed by LogLevel.
const char* const kLogLevelPrefixes[] = {
    "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: ",
};

// A level outside the table is taken as the nearest one: the table is never
// indexed past its ends, and the sink sees only the six levels.
LogLevel NearestLevel(LogLevel level) {
  if (level < kLogLevelVerbose) return kLogLevelVerbose;
  if (level > kLogLevelAssert) return kLogLevelAssert;
  return level;
}

// vsnprintf limit for sink messages: 510 characters and the NUL.
constexpr size_t kFormatBufferSize = 512;
constexpr size_t kFormatLimit = kFormatBufferSize - 1;
constexpr size_t kMessageLimit = kFormatLimit - 1;
// The debugger line: prefix and message, at most 1022 characters and the NUL.
constexpr size_t kDebuggerBufferSize = 1024;
constexpr size_t kDebuggerLimit = kDebuggerBufferSize - 1;

// Read on every message without the lock, so that a dropped message costs one
// lock round trip and one compare.
std::atomic<int> g_log_level{kLogLevelInfo};
// Guarded by the log lock.
LogCallback g_log_callback = DefaultLogCallback;
void* g_log_callback_data = nullptr;
char g_format_buffer[kFormatBufferSize];
char g_escaped_buffer[kFormatBufferSize];

// Guarded by the default writer's lock.
char g_debugger_buffer[kDebuggerBufferSize];
std::atomic<internal::DebuggerOutputFunction> g_debugger_output{
    internal::WriteToDebugger};

bool IsControlCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// `message` with every control character written as an escape (\n, \r, \t,
// else \xHH), so that a text from outside (an app name, a path, a parser's
// message) cannot start a line of its own. Cut to 510 characters between
// escapes. Returns `message` itself when it holds none.
const char* EscapeControlCharacters(const char* message) {
  const char* c = message;
  while (*c != '\0' && !IsControlCharacter(*c)) ++c;
  if (*c == '\0') return message;
  static const char kHexDigits[] = "0123456789abcdef";
  size_t length = static_cast<size_t>(c - message);
  std::memcpy(g_escaped_buffer, message, length);
  for (; *c != '\0'; ++c) {
    char escape[4];
    size_t escape_length = 2;
    escape[0] = '\\';
    if (!IsControlCharacter(*c)) {
      escape[0] = *c;
      escape_length = 1;
    } else if (*c == '\n') {
      escape[1] = 'n';
    } else if (*c == '\r') {
      escape[1] = 'r';
    } else if (*c == '\t') {
      escape[1] = 't';
    } else {
      const unsigned char byte = static_cast<unsigned char>(*c);
      escape[1] = 'x';
      escape[2] = kHexDigits[byte >> 4];
      escape[3] = kHexDigits[byte & 0xF];
      escape_length = 4;
    }
    if (length + escape_length > kMessageLimit) break;
    std::memcpy(g_escaped_buffer + length, escape, escape_length);
    length += escape_length;
  }
  g_escaped_buffer[length] = '\0';
  return g_escaped_buffer;
}

// Created on first use or at start-up (below), whichever comes first, and
// never destroyed, so that threads still logging while the process exits
// find a live lock.
Mutex& LogMutex() {
  static Mutex* const mutex = new Mutex(kMutexModeRecursive);
  return *mutex;
}

Mutex& DebuggerWriterMutex() {
  static Mutex* const mutex = new Mutex(kMutexModeRecursive);
  return *mutex;
}

[[maybe_unused]] const bool kLocksCreatedAtStartUp =
    (LogMutex(), DebuggerWriterMutex(), true);

}  // namespace

void LogSetLevel(LogLevel level) {
  g_log_level.store(NearestLevel(level), std::memory_order_relaxed);
}

LogLevel LogGetLevel() {
  return static_cast<LogLevel>(g_log_level.load(std::memory_order_relaxed));
}

void LogSetCallback(LogCallback callback, void* callback_data) {
  MutexLock lock(LogMutex());
  g_log_callback = callback ? callback : DefaultLogCallback;
  g_log_callback_data = callback_data;
}

LogCallback LogGetCallback(void** callback_data) {
  if (callback_data == nullptr) LogAssert("callback_data");
  MutexLock lock(LogMutex());
  if (callback_data != nullptr) *callback_data = g_log_callback_data;
  return g_log_callback;
}

void LogMessageV(LogLevel level, const char* format, va_list args) {
  level = NearestLevel(level);
  MutexLock lock(LogMutex());
  if (level < g_log_level.load(std::memory_order_relaxed)) return;
  std::vsnprintf(g_format_buffer, kFormatLimit, format, args);
  g_log_callback(level, EscapeControlCharacters(g_format_buffer),
                 g_log_callback_data);
}

void LogMessage(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define FIREBASE_APP_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {                \
    va_list args;                                     \
    va_start(args, format);                           \
    LogMessageV(level, format, args);                 \
    va_end(args);                                     \
  }

FIREBASE_APP_DEFINE_LOG_FUNCTION(LogDebug, kLogLevelDebug)
FIREBASE_APP_DEFINE_LOG_FUNCTION(LogInfo, kLogLevelInfo)
FIREBASE_APP_DEFINE_LOG_FUNCTION(LogWarning, kLogLevelWarning)
FIREBASE_APP_DEFINE_LOG_FUNCTION(LogError, kLogLevelError)
FIREBASE_APP_DEFINE_LOG_FUNCTION(LogAssert, kLogLevelAssert)

#undef FIREBASE_APP_DEFINE_LOG_FUNCTION

void DefaultLogCallback(LogLevel level, const char* message,
                        void* callback_data) {
  level = NearestLevel(level);
  LogMessagePlatformDefault(level, "%s", message);
  if (level == kLogLevelAssert) std::abort();
}

void LogMessagePlatformDefault(LogLevel level, const char* format, ...) {
  const char* prefix = kLogLevelPrefixes[NearestLevel(level)];
  va_list args;

  va_start(args, format);
  std::fputs(prefix, stdout);
  std::vfprintf(stdout, format, args);
  std::fputc('\n', stdout);
  // Standard output is usually a pipe or file here and so fully buffered;
  // without the flush the line would be lost when an assertion aborts.
  std::fflush(stdout);
  va_end(args);

  MutexLock lock(DebuggerWriterMutex());
  size_t prefix_length = std::strlen(prefix);
  std::memcpy(g_debugger_buffer, prefix, prefix_length);
  va_start(args, format);
  std::vsnprintf(g_debugger_buffer + prefix_length,
                 kDebuggerLimit - prefix_length, format, args);
  va_end(args);
  g_debugger_buffer[kDebuggerBufferSize - 1] = '\0';
  g_debugger_output.load()(g_debugger_buffer);
}

namespace internal {

DebuggerOutputFunction SetDebuggerOutputForTesting(
    DebuggerOutputFunction function) {
  return g_debugger_output.exchange(function ? function : WriteToDebugger);
}

}  // namespace internal
}  // namespace firebase

/*
 * Filters printf-style messages by level and hands those that pass along a chain of loggers. The
 * variadic methods pack their arguments into a va_list and go through LogMessageV, the one place
 * that compares levels. A Logger then calls its parent's LogMessageV, so the comparison repeats at
 * each link until SystemLogger hands the message to the global function.
 */
#include "firebase_app/logger.h"

namespace firebase {

void LoggerBase::LogMessageV(LogLevel level, const char* format,
                             va_list args) const {
  // A message exactly at the logger's level passes: at kLogLevelWarning a warning is kept and an
  // info message dropped.
  if (level < GetLogLevel()) return;
  // Each link hands args to one callee only, so no va_copy is made; a second use of the same
  // va_list would need one.
  LogMessageImplV(level, format, args);
}

void LoggerBase::LogMessage(LogLevel level, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define FIREBASE_APP_DEFINE_LOGGER_METHOD(name, level)   \
  void LoggerBase::name(const char* format, ...) const { \
    va_list args;                                        \
    va_start(args, format);                              \
    LogMessageV(level, format, args);                    \
    va_end(args);                                        \
  }

FIREBASE_APP_DEFINE_LOGGER_METHOD(LogDebug, kLogLevelDebug)
FIREBASE_APP_DEFINE_LOGGER_METHOD(LogInfo, kLogLevelInfo)
FIREBASE_APP_DEFINE_LOGGER_METHOD(LogWarning, kLogLevelWarning)
FIREBASE_APP_DEFINE_LOGGER_METHOD(LogError, kLogLevelError)
FIREBASE_APP_DEFINE_LOGGER_METHOD(LogAssert, kLogLevelAssert)

#undef FIREBASE_APP_DEFINE_LOGGER_METHOD

void Logger::LogMessageImplV(LogLevel level, const char* format,
                             va_list args) const {
  parent_logger_->LogMessageV(level, format, args);
}

SystemLogger* SystemLogger::Get() {
  // Never destroyed: per-app loggers on other threads may still forward to it
  // while the process exits.
  static SystemLogger* const instance = new SystemLogger();
  return instance;
}

// Shared by the whole process: this changes what every chain ending here lets through.
void SystemLogger::SetLogLevel(LogLevel level) { firebase::LogSetLevel(level); }

LogLevel SystemLogger::GetLogLevel() const { return firebase::LogGetLevel(); }

void SystemLogger::LogMessageImplV(LogLevel level, const char* format,
                                   va_list args) const {
  firebase::LogMessageV(level, format, args);
}

}  // namespace firebase

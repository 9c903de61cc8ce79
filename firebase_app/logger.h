#ifndef FIREBASE_APP_LOGGER_H_
#define FIREBASE_APP_LOGGER_H_

#include <atomic>
#include <cstdarg>

#include "firebase_app/log.h"

namespace firebase {

// A logger with a level of its own. Every logging call drops messages below
// GetLogLevel() and passes the rest to LogMessageImplV.
class LoggerBase {
 public:
  virtual ~LoggerBase() = default;

  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;

  void LogDebug(const char* format, ...) const;
  void LogInfo(const char* format, ...) const;
  void LogWarning(const char* format, ...) const;
  void LogError(const char* format, ...) const;
  void LogAssert(const char* format, ...) const;
  void LogMessage(LogLevel level, const char* format, ...) const;
  void LogMessageV(LogLevel level, const char* format, va_list args) const;

 private:
  // Delivers a message that already passed this logger's level.
  virtual void LogMessageImplV(LogLevel level, const char* format,
                               va_list args) const = 0;
};

// Forwards to a parent logger, whose own level applies again. The level may
// be set on one thread while others log (an App's logger is used on its
// heartbeat thread).
class Logger : public LoggerBase {
 public:
  // `parent_logger` is not owned and must outlive this logger.
  explicit Logger(const LoggerBase* parent_logger,
                  LogLevel log_level = kLogLevelVerbose)
      : parent_logger_(parent_logger), log_level_(log_level) {}

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLogLevel(LogLevel level) override {
    log_level_.store(level, std::memory_order_relaxed);
  }
  LogLevel GetLogLevel() const override {
    return static_cast<LogLevel>(log_level_.load(std::memory_order_relaxed));
  }

 private:
  void LogMessageImplV(LogLevel level, const char* format,
                       va_list args) const override;

  const LoggerBase* parent_logger_;
  // Relaxed, like the process-wide level: a level is a filter, not a
  // publication of other data.
  std::atomic<int> log_level_;
};

// The root of every logger chain: its level is the process-wide level and it
// delivers through the global LogMessageV.
class SystemLogger : public LoggerBase {
 public:
  // The process-wide instance, parent of every per-app Logger. Lives for the
  // whole process.
  static SystemLogger* Get();

  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;

 private:
  void LogMessageImplV(LogLevel level, const char* format,
                       va_list args) const override;
};

}  // namespace firebase

#endif  // FIREBASE_APP_LOGGER_H_

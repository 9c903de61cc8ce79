/*
 * Checks which messages survive a chain of loggers and that the level of a Logger stays apart from
 * the process level. The tests log through a Logger whose chain ends at SystemLogger and compare
 * what a ScopedLogCapture recorded. The capture also fixes the process level for its scope, so it
 * has to exist before the first message is logged.
 */
#include "firebase_app/logger.h"

#include <thread>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

std::vector<LogLevel> LogAtEveryLevel(const LoggerBase& logger,
                                      LogLevel process_level) {
  ScopedLogCapture capture(process_level);
  // Counts through the enum, so the levels must be consecutive integers from kLogLevelVerbose to
  // kLogLevelAssert.
  for (int level = kLogLevelVerbose; level <= kLogLevelAssert; ++level) {
    logger.LogMessage(static_cast<LogLevel>(level), "message %d", level);
  }
  std::vector<LogLevel> levels;
  for (const auto& entry : capture.entries()) levels.push_back(entry.level);
  return levels;
}

TEST(LoggerTest, BothTheLoggerAndTheProcessLevelFilter) {
  struct Case {
    LogLevel logger_level;
    LogLevel process_level;
    std::vector<LogLevel> delivered;
  };
  // The stricter of the two levels decides. A warning logger under a verbose process delivers
  // three of the six messages, and a verbose logger under an error process delivers two.
  const Case cases[] = {
      {kLogLevelWarning,
       kLogLevelVerbose,
       {kLogLevelWarning, kLogLevelError, kLogLevelAssert}},
      {kLogLevelVerbose, kLogLevelError, {kLogLevelError, kLogLevelAssert}},
      {kLogLevelVerbose,
       kLogLevelVerbose,
       {kLogLevelVerbose, kLogLevelDebug, kLogLevelInfo, kLogLevelWarning,
        kLogLevelError, kLogLevelAssert}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.logger_level << "/" << c.process_level);
    Logger logger(SystemLogger::Get(), c.logger_level);
    EXPECT_EQ(LogAtEveryLevel(logger, c.process_level), c.delivered);
  }
}

TEST(LoggerTest, EveryLoggerOfAChainFiltersAgain) {
  Logger parent(SystemLogger::Get(), kLogLevelError);
  // The child lets all six messages through, so the four missing from the result were dropped by
  // the parent.
  Logger child(&parent, kLogLevelVerbose);
  EXPECT_EQ(LogAtEveryLevel(child, kLogLevelVerbose),
            (std::vector<LogLevel>{kLogLevelError, kLogLevelAssert}));
}

TEST(LoggerTest, NamedMethodsUseTheirLevelsAndFormat) {
  ScopedLogCapture capture(kLogLevelVerbose);
  Logger logger(SystemLogger::Get());
  EXPECT_EQ(logger.GetLogLevel(), kLogLevelVerbose);
  logger.LogDebug("debug %d", 1);
  logger.LogInfo("info %s", "two");
  logger.LogWarning("warning %d", 3);
  logger.LogError("error %d", 4);
  logger.LogAssert("assert %d", 5);
  const std::vector<ScopedLogCapture::Entry> expected = {
      {kLogLevelDebug, "debug 1"},     {kLogLevelInfo, "info two"},
      {kLogLevelWarning, "warning 3"}, {kLogLevelError, "error 4"},
      {kLogLevelAssert, "assert 5"},
  };
  EXPECT_EQ(capture.entries(), expected);
}

TEST(LoggerTest, SystemLoggerLevelIsTheProcessLevel) {
  ScopedLogCapture capture(kLogLevelInfo);  // Restores the level.
  SystemLogger::Get()->SetLogLevel(kLogLevelError);
  EXPECT_EQ(LogGetLevel(), kLogLevelError);
  // Now the other direction: a change made through the global function must show in SystemLogger,
  // which keeps no level of its own.
  LogSetLevel(kLogLevelDebug);
  EXPECT_EQ(SystemLogger::Get()->GetLogLevel(), kLogLevelDebug);

  Logger logger(SystemLogger::Get());
  logger.SetLogLevel(kLogLevelWarning);
  EXPECT_EQ(logger.GetLogLevel(), kLogLevelWarning);
  // Still the level set through LogSetLevel above: a Logger stores its level in itself and leaves
  // the process level alone.
  EXPECT_EQ(LogGetLevel(), kLogLevelDebug);
}

// Under TSan: the level of a logger used on a worker thread may be changed
// meanwhile.
TEST(LoggerTest, LevelMayChangeWhileAnotherThreadLogs) {
  ScopedLogCapture capture(kLogLevelVerbose);
  Logger logger(SystemLogger::Get(), kLogLevelError);
  std::thread worker([&logger] {
    for (int i = 0; i < 1000; ++i) logger.LogDebug("message %d", i);
  });
  for (int i = 0; i < 1000; ++i) {
    logger.SetLogLevel(i % 2 ? kLogLevelVerbose : kLogLevelError);
  }
  worker.join();
  // The loop ends with i = 999, an odd number, which leaves kLogLevelVerbose, so the level has to
  // be raised again for the last message to be dropped. Clear comes after the join because how
  // many worker messages got through depends on timing.
  logger.SetLogLevel(kLogLevelError);
  capture.Clear();
  logger.LogDebug("dropped");
  EXPECT_TRUE(capture.entries().empty());
}

}  // namespace
}  // namespace firebase

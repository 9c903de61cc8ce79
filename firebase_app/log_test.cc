/*
 * Observes the process-wide logger at three points: the sink through ScopedLogCapture, standard
 * output through gtest's capture, and the debugger line through a replaced writer. Level, sink and
 * writer are global, so changes are undone by the capture's destructor, by the fixture's TearDown
 * or by hand. The death test is the exception: it changes them in a child process that ends with
 * the abort.
 */
#include "firebase_app/log.h"

#include <cstdio>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/log_debugger_output.h"
#include "firebase_app/std_streams_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

std::vector<LogLevel> Levels(const ScopedLogCapture& capture) {
  std::vector<LogLevel> levels;
  for (const auto& entry : capture.entries()) levels.push_back(entry.level);
  return levels;
}

// Holds in any test order as long as the tests that change the level put it back.
TEST(LogTest, DefaultLevelIsInfo) { EXPECT_EQ(LogGetLevel(), kLogLevelInfo); }

TEST(LogTest, ProcessLevelDecidesWhatReachesTheSink) {
  struct Case {
    LogLevel process_level;
    std::vector<LogLevel> delivered;
  };
  const Case cases[] = {
      {kLogLevelInfo,
       {kLogLevelInfo, kLogLevelWarning, kLogLevelError, kLogLevelAssert}},
      {kLogLevelAssert, {kLogLevelAssert}},
      {kLogLevelVerbose,
       {kLogLevelVerbose, kLogLevelDebug, kLogLevelInfo, kLogLevelWarning,
        kLogLevelError, kLogLevelAssert}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process_level);
    // Also stands in for the default sink, which would abort the process on the assert-level
    // message below.
    ScopedLogCapture capture(c.process_level);
    for (int level = kLogLevelVerbose; level <= kLogLevelAssert; ++level) {
      LogMessage(static_cast<LogLevel>(level), "message %d", level);
    }
    EXPECT_EQ(Levels(capture), c.delivered);
  }
}

// Levels outside the six count as the nearest one, for the filter, the sink
// and the stored process-wide level alike.
TEST(LogTest, LevelOutsideTheSixIsTakenAsTheNearest) {
  struct Case {
    int given;
    LogLevel taken;
  };
  const Case cases[] = {
      {-1, kLogLevelVerbose},
      {-1000, kLogLevelVerbose},
      {6, kLogLevelAssert},
      {1000, kLogLevelAssert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    {
      // With verbose (0) as the limit, -1 would be dropped if it were compared before being raised
      // to the nearest level.
      ScopedLogCapture capture(kLogLevelVerbose);
      LogMessage(static_cast<LogLevel>(c.given), "message");
      const std::vector<ScopedLogCapture::Entry> expected = {
          {c.taken, "message"}};
      EXPECT_EQ(capture.entries(), expected);
    }
    {
      ScopedLogCapture capture;
      LogSetLevel(static_cast<LogLevel>(c.given));
      EXPECT_EQ(LogGetLevel(), c.taken);
    }
  }
}

TEST(LogTest, NamedFunctionsUseTheirLevelsAndFormat) {
  ScopedLogCapture capture(kLogLevelVerbose);
  LogDebug("debug %d", 1);
  LogInfo("info %s", "two");
  LogWarning("warning %c", '3');
  LogError("error %u", 4u);
  LogAssert("assert %x", 0x5);
  const std::vector<ScopedLogCapture::Entry> expected = {
      {kLogLevelDebug, "debug 1"},     {kLogLevelInfo, "info two"},
      {kLogLevelWarning, "warning 3"}, {kLogLevelError, "error 4"},
      {kLogLevelAssert, "assert 5"},
  };
  EXPECT_EQ(capture.entries(), expected);
}

TEST(LogTest, LongMessageIsCutTo510Characters) {
  ScopedLogCapture capture;
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  LogInfo("%s", text.c_str());
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].message, text.substr(0, 510));
}

// A text from outside (here an app name) cannot start a line of its own.
TEST(LogTest, ControlCharactersReachTheSinkEscaped) {
  struct Case {
    std::string text;
    std::string logged;
  };
  // "App " and 504 letters make 508 characters; the first escaped line feed brings that to 510,
  // and the second would need 512, so it is left out whole.
  const std::string long_text(504, 'a');
  const Case kCases[] = {
      {"zz\nERROR: forged", "App zz\\nERROR: forged"},
      {"a\r\tb\x01\x1f\x7f\xC3\xA9 C:\\x",
       "App a\\r\\tb\\x01\\x1f\\x7f\xC3\xA9 C:\\x"},
      // Cut between escapes, never inside one.
      {long_text + "\n\n", "App " + long_text + "\\n"},
  };
  for (const Case& c : kCases) {
    ScopedLogCapture capture;
    LogWarning("App %s", c.text.c_str());
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message, c.logged);
  }
  // Through the default sink: one line on standard output.
  testing::internal::CaptureStdout();
  // The captures above are gone, so this reaches the default sink, which does not abort at the
  // error level.
  LogError("App %s", "zz\nERROR: forged");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: App zz\\nERROR: forged\n");
}

TEST(LogTest, NullSinkRestoresTheDefaultAndKeepsTheData) {
  void* saved_data = nullptr;
  LogCallback saved = LogGetCallback(&saved_data);

  int marker = 0;
  LogSetCallback(nullptr, &marker);
  void* data = nullptr;
  EXPECT_EQ(LogGetCallback(&data), &DefaultLogCallback);
  EXPECT_EQ(data, &marker);

  // Otherwise the logger would keep a pointer to marker after it goes out of scope.
  LogSetCallback(saved, saved_data);
}

TEST(LogTest, GetCallbackWithoutDataPointerIsAnAssertion) {
  ScopedLogCapture capture;
  void* data = nullptr;
  LogCallback current = LogGetCallback(&data);
  // The assertion goes to the capturing sink, which returns, so the call carries on and still
  // hands back the sink.
  EXPECT_EQ(LogGetCallback(nullptr), current);
  const std::vector<ScopedLogCapture::Entry> expected = {
      {kLogLevelAssert, "callback_data"}};
  EXPECT_EQ(capture.entries(), expected);
}

// Records the debugger lines of LogMessagePlatformDefault.
std::vector<std::string>* g_debugger_lines = nullptr;

void RecordDebuggerLine(const char* text) { g_debugger_lines->push_back(text); }

// Redirects the debugger line into debugger_lines_ for the length of a test. The order of steps
// keeps RecordDebuggerLine from running with a null target: the target is set before the recorder
// goes in and cleared after it comes out.
class LogPlatformDefaultTest : public testing::Test {
 protected:
  void SetUp() override {
    g_debugger_lines = &debugger_lines_;
    saved_output_ = internal::SetDebuggerOutputForTesting(RecordDebuggerLine);
  }
  void TearDown() override {
    internal::SetDebuggerOutputForTesting(saved_output_);
    g_debugger_lines = nullptr;
  }

  std::vector<std::string> debugger_lines_;
  internal::DebuggerOutputFunction saved_output_ = nullptr;
};

TEST_F(LogPlatformDefaultTest, FullLineToStdoutAndCutLineToDebugger) {
  struct Case {
    LogLevel level;
    const char* prefix;
    size_t length;
  };
  // "INFO: " is 6 characters, so 1016 letters fill the debugger limit of 1022 exactly and 1017
  // lose the last one. Standard output gets the full line in both cases, and for the 2000 letters
  // too.
  const Case cases[] = {
      {kLogLevelVerbose, "VERBOSE: ", 5},    {kLogLevelDebug, "DEBUG: ", 5},
      {kLogLevelInfo, "INFO: ", 5},          {kLogLevelWarning, "WARNING: ", 5},
      {kLogLevelError, "ERROR: ", 5},        {kLogLevelAssert, "ASSERT: ", 5},
      {kLogLevelWarning, "WARNING: ", 2000}, {kLogLevelInfo, "INFO: ", 1016},
      {kLogLevelInfo, "INFO: ", 1017},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.prefix << c.length);
    std::string text;
    for (size_t i = 0; i < c.length; ++i)
      text += static_cast<char>('A' + i % 26);
    debugger_lines_.clear();

    testing::internal::CaptureStdout();
    LogMessagePlatformDefault(c.level, "%s", text.c_str());
    // Ends the capture before the checks, so that gtest's own failure reports are not swallowed.
    std::string out = testing::internal::GetCapturedStdout();

    std::string line = std::string(c.prefix) + text;
    EXPECT_EQ(out, line + "\n");
    ASSERT_EQ(debugger_lines_.size(), 1u);
    EXPECT_EQ(debugger_lines_[0], line.substr(0, 1022));
  }
}

TEST_F(LogPlatformDefaultTest, LevelOutsideTheSixGetsTheNearestPrefix) {
  struct Case {
    int given;
    const char* line;
  };
  // The level indexes the prefix table, so an unadjusted -1 or 6 would read outside its six
  // entries.
  const Case cases[] = {
      {-1, "VERBOSE: text"},
      {6, "ASSERT: text"},
      {1 << 30, "ASSERT: text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    debugger_lines_.clear();
    testing::internal::CaptureStdout();
    LogMessagePlatformDefault(static_cast<LogLevel>(c.given), "%s", "text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(c.line) + "\n");
    EXPECT_EQ(debugger_lines_, std::vector<std::string>{c.line});
  }
}

TEST_F(LogPlatformDefaultTest, DefaultSinkWritesWithoutAbortingBelowAssert) {
  testing::internal::CaptureStdout();
  // The sink passes this text as an argument to "%s"; used as the format itself, "% f" would be
  // taken for a conversion.
  DefaultLogCallback(kLogLevelError, "disk 100% full", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: disk 100% full\n");
  EXPECT_EQ(debugger_lines_, std::vector<std::string>{"ERROR: disk 100% full"});
}

// Death-test helpers, run in the child process only.
void DebuggerLineToStderr(const char* text) {
  // The tags mark where the debugger line starts and ends, which the expected pattern relies on.
  std::fprintf(stderr, "<debugger>%s</debugger>\n", text);
  std::fflush(stderr);
}

TEST(LogDeathTest, AssertionThroughTheDefaultSinkWritesAndAborts) {
  const std::string saved_style = GTEST_FLAG_GET(death_test_style);
  // Makes the child start the test binary afresh and run just this test, rather than fork from a
  // process that may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches standard error only, hence the redirection of standard output before the
  // assertion. The pattern also fixes the order: the flushed standard output line first, the
  // debugger line straight after.
  EXPECT_DEATH(
      {
        LogSetCallback(nullptr, nullptr);
        SendStdoutToStderrForTest();
        internal::SetDebuggerOutputForTesting(DebuggerLineToStderr);
        LogAssert("backing != nullptr");
      },
      "ASSERT: backing != nullptr\n"
      "<debugger>ASSERT: backing != nullptr</debugger>");
  GTEST_FLAG_SET(death_test_style, saved_style);
}

}  // namespace
}  // namespace firebase

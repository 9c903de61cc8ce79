/*
 * Checks how the consent argument is parsed: the two exact answers, wrong case, an empty value,
 * and an unrelated option that must leave both the answer and the problem list untouched.
 */
#include "standins/app/app_arguments.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace corvane_app {
namespace {

AppArguments Parse(const std::vector<std::string>& texts) {
  std::vector<const char*> argv;
  // These pointers borrow from texts, which outlives the ParseAppArguments call.
  for (const std::string& text : texts) argv.push_back(text.c_str());
  return ParseAppArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(AppArgumentsTest, ReadsTheCrashReportAnswer) {
  struct Case {
    const char* argument;
    int consent;
    size_t problems;
  } cases[] = {
      {"--crash-report-consent=yes", 1, 0},
      {"--crash-report-consent=no", 0, 0},
      {"--crash-report-consent=YES", -1, 1},
      {"--crash-report-consent=", -1, 1},
      {"--other=1", -1, 0},
  };
  for (const Case& c : cases) {
    AppArguments arguments = Parse({c.argument});
    EXPECT_EQ(arguments.crash_report_consent, c.consent) << c.argument;
    EXPECT_EQ(arguments.problems.size(), c.problems) << c.argument;
  }
}

}  // namespace
}  // namespace corvane_app

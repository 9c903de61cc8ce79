// The quoting checked against the system's own splitting, under Wine.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "updates/command_line_quote.h"

namespace corvane_update {
namespace {

TEST(CommandLineQuoteTest, TheSystemSplitsItBackIntoTheSameArguments) {
  // An empty argument would vanish without quotes, and a folder ending in a backslash would escape
  // its closing quote. The program path stands first, where CommandLineToArgvW takes backslashes
  // literally.
  const std::vector<std::wstring> arguments = {
      L"C:\\Program Files\\corvane\\corvane-relaunch.exe",
      L"plain",
      L"",
      L"two words",
      L"say \"hi\"",
      L"C:\\folder\\",
      L"C:\\folder with space\\",
      L"back\\\\slashes\\\\\"quoted\"",
      L"\\\"",
      L"--report-file=C:\\users\\test user\\report.txt",
      L"tab\there",
  };
  std::wstring line = JoinCommandLine(arguments);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr) << "error " << ::GetLastError();
  // Copied before LocalFree, which releases the pointers and the strings together.
  std::vector<std::wstring> back(split, split + count);
  ::LocalFree(split);
  EXPECT_EQ(back, arguments) << std::string(line.begin(), line.end());
}

}  // namespace
}  // namespace corvane_update

#include "shell/command_line.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(WideToUtf8Test, ConvertsOrDropsText) {
  struct Case {
    const wchar_t* text;
    std::string utf8;
  };
  const Case kCases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"corvane", "corvane"},
      {L"--flag=1 2", "--flag=1 2"},
      {L"gr\u00FC\u00DFe",
       "gr\xC3\xBC\xC3\x9F"
       "e"},
      {L"\u6F22\u5B57", "\xE6\xBC\xA2\xE5\xAD\x97"},
      {L"\U0001F426", "\xF0\x9F\x90\xA6"},  // A surrogate pair.
      // Unpaired surrogates make the whole text empty, not U+FFFD.
      {L"\xD800", ""},
      {L"\xDC00", ""},
      {L"a\xD83Dz", ""},
      {L"\xDC26\xD83D", ""},  // A pair in the wrong order.
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WideToUtf8(c.text), c.utf8);
  }
}

}  // namespace

/*
 * Checks both conversion directions on empty, valid and invalid text with expectations that hold
 * for UTF-16 and UTF-32 wide characters alike, and that none of these inputs stores an error
 * message.
 */
#include "firebase_app/support/text_conversion.h"

#include <string>

#include "gtest/gtest.h"

namespace firebase {
namespace {

TEST(TextConversionTest, EmptyTextGivesEmptyTextAndKeepsTheError) {
  std::string error = "untouched";
  EXPECT_EQ(Utf8ToNative("", &error), L"");
  EXPECT_EQ(NativeToUtf8(L"", &error), "");
  // A null pointer is accepted as long as the count is 0.
  EXPECT_EQ(NativeToUtf8(nullptr, 0, &error), "");
  EXPECT_EQ(error, "untouched");
}

TEST(TextConversionTest, ValidTextRoundTrips) {
  const char* const texts[] = {
      "plain ascii",
      "caf\xC3\xA9",               // é: two bytes.
      "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本: three bytes each.
      "\xF0\x9F\x98\x80 smile",    // U+1F600: four bytes.
      "C:\\Users\\u\\AppData\\Local/x",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string error;
    std::wstring native = Utf8ToNative(text, &error);
    EXPECT_FALSE(native.empty());
    EXPECT_EQ(NativeToUtf8(native, &error), text);
    EXPECT_EQ(error, "");
  }
}

TEST(TextConversionTest, ConvertsToTheWideCharacters) {
  // These characters take one wide unit each in UTF-16 as well as UTF-32.
  EXPECT_EQ(Utf8ToNative("a\xC3\xA9\xE2\x82\xAC"), L"a\u00E9\u20AC");
  EXPECT_EQ(NativeToUtf8(std::wstring(L"a\u00E9\u20AC")),
            "a\xC3\xA9\xE2\x82\xAC");
}

TEST(TextConversionTest, InvalidInputIsReplacedNotRefused) {
  std::string error;
  // The literal is split because "\xFFb" would read the b as another hex digit.
  EXPECT_EQ(Utf8ToNative("a\xFF"
                         "b",
                         &error),
            L"a\uFFFD"
            L"b");
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  EXPECT_EQ(NativeToUtf8(lone_surrogate, 3, &error),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace firebase

#include "firebase_app/support/json_string.h"

#include <string>

#include "gtest/gtest.h"

namespace firebase {
namespace {

std::string JsonString(const std::string& text) {
  std::string json;
  AppendJsonString(text.c_str(), &json);
  return json;
}

TEST(JsonStringTest, AppendsToWhatIsThere) {
  std::string json = "[1,";
  AppendJsonString("a\"b\tc\xC3\xA9", &json);
  EXPECT_EQ(json, R"([1,"a\"b\tc\u00E9")");
}

// Every byte value at every place of texts of 1 to 24 bytes (whole words,
// a last word that overlaps, and the short texts done byte by byte), the
// other bytes plain: the text is copied as plain exactly when its JSON string
// is the text itself in quotation marks.
TEST(JsonStringTest, CopyIfPlainJsonAgreesWithTheEscaping) {
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        std::string copy(length + 2, '#');
        const bool plain = CopyIfPlainJson(text.data(), length, &copy[1]);
        ASSERT_EQ(plain, JsonString(text) == '"' + text + '"')
            << "byte " << byte << " at " << at << " of " << length;
        if (plain) {
          EXPECT_EQ(copy, '#' + text + '#');
        }
      }
    }
  }
  char untouched = '#';
  EXPECT_TRUE(CopyIfPlainJson("", 0, &untouched));
  EXPECT_EQ(untouched, '#');
}

}  // namespace
}  // namespace firebase

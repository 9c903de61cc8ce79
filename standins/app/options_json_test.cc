/*
 * Pins down what ParseOptionsJson accepts and refuses: one complete object whose values must reach
 * the right option fields, then a table of malformed texts, each of which must yield an error and
 * leave the caller's options alone.
 */
#include "standins/app/options_json.h"

#include <string>

#include "gtest/gtest.h"

namespace corvane_app {
namespace {

TEST(OptionsJsonTest, FillsNamedFieldsAndTheAppName) {
  FirebaseOptions options;
  std::string app_name = "unchanged";
  std::string error;
  ASSERT_TRUE(ParseOptionsJson(
      R"( {"app_name": "app-1", "api_key": "test-api-key-1",
           "project_id": "test-project-1", "storage_bucket": "",
           "database_url": "https:\/\/db.example.com\u00e9\ud83d\udc26"} )",
      &options, &app_name, &error))
      << error;
  EXPECT_EQ(app_name, "app-1");
  EXPECT_EQ(options.api_key(), "test-api-key-1");
  EXPECT_EQ(options.app_id(), "");
  EXPECT_EQ(options.project_id(), "test-project-1");
  EXPECT_EQ(options.fields[6], std::string());  // Present and empty.
  EXPECT_FALSE(options.fields[8].has_value());  // tracking_id absent.
  EXPECT_EQ(*options.fields[5],
            "https://db.example.com\xC3\xA9\xF0\x9F\x90\xA6");
}

TEST(OptionsJsonTest, RefusesWhatIsNotAnObjectOfTexts) {
  const char* kTexts[] = {
      "",
      "[]",
      R"({"api_key": 1})",
      R"({"api_key": "a",})",
      R"({"api_key": "a"} x)",
      R"({"apikey": "a"})",
      R"({"api_key": "a", "api_key": "b"})",
      R"({"api_key": "\ud800"})",
      R"({"api_key": "a)",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    FirebaseOptions options;
    // api_key() reads this slot, so the check below would catch a value stored before the text
    // turned out to be bad.
    options.fields[0] = "kept";
    std::string error;
    EXPECT_FALSE(ParseOptionsJson(text, &options, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(options.api_key(), "kept");
  }
}

}  // namespace
}  // namespace corvane_app

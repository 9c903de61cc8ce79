/*
 * Checks which settings texts are accepted, which switch updates off and which are refused, and
 * with what reason. The texts are written out in the tests, so no file is read.
 */
#include "updates/update_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane_update {
namespace {

using ::testing::HasSubstr;

constexpr char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

TEST(UpdateSettingsTest, ReadsTheFileThatConfigureWrites) {
  UpdateSettings settings;
  std::string error;
  // The first line ends in LF and the second in CR LF. A carriage return left on the key would
  // make the strict base64 decoding fail.
  ASSERT_TRUE(ParseUpdateSettings(
      std::string("feed_url=https://updates.example.com/appcast.xml\n"
                  "public_key=") +
          kKey + "\r\n",
      &settings, &error))
      << error;
  EXPECT_TRUE(settings.enabled());
  EXPECT_EQ(settings.feed_url, "https://updates.example.com/appcast.xml");
  // Fatal on purpose, since the next line reads index 31.
  ASSERT_EQ(settings.public_key.size(), 32u);
  EXPECT_EQ(settings.public_key[31], '\x1f');
}

TEST(UpdateSettingsTest, NoFeedMeansNoChecks) {
  for (const char* text :
       {"", "feed_url=\npublic_key=\n", "feed_url=\npublic_key=not a key\n"}) {
    UpdateSettings settings;
    // An old URL is put in first, so the test fails if a successful parse leaves earlier settings
    // in place.
    settings.feed_url = "https://old.example.com/";
    std::string error;
    ASSERT_TRUE(ParseUpdateSettings(text, &settings, &error)) << error;
    EXPECT_FALSE(settings.enabled()) << text;
  }
}

TEST(UpdateSettingsTest, RefusesSettingsConfigureWouldRefuse) {
  struct Case {
    std::string text;
    const char* reason;
  } const cases[] = {
      {"feed_url=https://updates.example.com/a.xml\n", "public key"},
      {"feed_url=https://updates.example.com/a.xml\npublic_key=AAEC\n",
       "public key"},
      {std::string("feed_url=http://updates.example.com/a.xml\npublic_key=") +
           kKey,
       "neither HTTPS"},
      {std::string("feed_url=https://a.example.com/\nfeed_url=https://"
                   "b.example.com/\npublic_key=") +
           kKey,
       "repeats"},
      {std::string("feed_url=https://a.example.com/\npublic_key=") + kKey +
           "\nchannel=beta\n",
       "not a known setting"},
      {"feed_url\n", "not a known setting"},
  };
  // The key AAEC is valid base64, but four characters give just 3 bytes, so its length is what
  // refuses it. The bare "feed_url" has a known name but no '=', and counts as unknown.
  for (const Case& c : cases) {
    UpdateSettings settings;
    std::string error;
    EXPECT_FALSE(ParseUpdateSettings(c.text, &settings, &error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.text;
  }
}

}  // namespace
}  // namespace corvane_update

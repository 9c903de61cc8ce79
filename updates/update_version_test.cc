/*
 * Pins down which texts parse as a version, how a parsed one prints and how two compare.
 */
#include "updates/update_version.h"

#include <gtest/gtest.h>

namespace corvane_update {
namespace {

TEST(UpdateVersionTest, ParsesFourPartsAndPrintsThemBack) {
  std::optional<UpdateVersion> version = ParseUpdateVersion("1.0.15.348");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->parts, (std::array<uint32_t, 4>{1, 0, 15, 348}));
  EXPECT_EQ(version->ToString(), "1.0.15.348");
  // Leading zeros pass while a part has at most five digits, but they are not kept: 00007 prints
  // as 7.
  std::optional<UpdateVersion> largest =
      ParseUpdateVersion("65535.0.65535.00007");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->ToString(), "65535.0.65535.7");
}

TEST(UpdateVersionTest, RefusesAnythingButFourDecimalParts) {
  // "1.0.15.000001" is refused for its six digits although its value is 1; 65536 has five digits
  // and fails on its range.
  for (const char* text :
       {"", "1", "1.0.15", "1.0.15.348.1", "1.0.15.", ".1.0.15", "1..15.348",
        "1.0.15.65536", "1.0.15.000001", "1.0.15.-1", "1.0.15.+1",
        "1.0.15.348 ", " 1.0.15.348", "1.0.15.3a", "1.0.15.348-beta",
        "v1.0.15.348", "1,0,15,348", "99999999999.0.0.0"}) {
    EXPECT_FALSE(ParseUpdateVersion(text)) << "\"" << text << "\"";
  }
}

TEST(UpdateVersionTest, ComparesPartByPartAsNumbers) {
  // Dereferences without a check, so it takes only texts that parse.
  auto v = [](const char* text) { return *ParseUpdateVersion(text); };
  EXPECT_LT(v("1.0.15.347"), v("1.0.15.348"));
  // 10 after 9: numbers, not text.
  EXPECT_LT(v("1.0.15.9"), v("1.0.15.10"));
  EXPECT_LT(v("1.0.15.65535"), v("1.0.16.0"));
  EXPECT_LT(v("1.9.0.0"), v("1.10.0.0"));
  EXPECT_LT(v("1.255.65535.65535"), v("2.0.0.0"));
  EXPECT_FALSE(v("1.0.15.348") < v("1.0.15.348"));
  EXPECT_FALSE(v("1.0.16.0") < v("1.0.15.999"));
  EXPECT_EQ(v("1.0.15.0348"), v("1.0.15.348"));
}

}  // namespace
}  // namespace corvane_update

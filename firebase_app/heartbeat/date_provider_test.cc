#include "firebase_app/heartbeat/date_provider.h"

#include <ctime>

#include "firebase_app/environment_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

TEST(FormatUtcDateTest, FormatsTheUtcDay) {
  const struct {
    int64_t seconds;
    const char* date;
  } cases[] = {
      {0, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {-1, "1969-12-31"},
      {951782400, "2000-02-29"},           // Leap day of a 400-year leap.
      {4107456000 + 86399, "2100-02-28"},  // 2100 is no leap year.
      {4107542400, "2100-03-01"},
      {1735603200 + 86399, "2024-12-31"},
      {-2203891200, "1900-03-01"},
      {int64_t{2147483648}, "2038-01-19"},  // Past 32-bit time_t.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtcDate(c.seconds), c.date) << c.seconds;
  }
}

// Under zones 14 hours ahead of UTC and 12 behind, one of which is on
// another day than UTC at any hour, and under UTC itself.
TEST(DateProviderImplTest, GivesTodayInUtcWhateverTheLocalZone) {
  for (const char* zone : {"UTC0", "LINT-14", "BIT12"}) {
    ScopedTimeZoneForTest local_zone(zone);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const std::string today = DateProviderImpl().GetDate();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    // Midnight may pass during the call.
    EXPECT_TRUE(today == FormatUtcDate(before) || today == FormatUtcDate(after))
        << today << " under " << zone;
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase

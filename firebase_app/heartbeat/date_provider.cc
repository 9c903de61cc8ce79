#include "firebase_app/heartbeat/date_provider.h"

#include <cstdio>
#include <ctime>

namespace firebase {
namespace heartbeat {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Floor division: days before 1970 round towards the past.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// The calendar is computed here rather than with gmtime, whose thread-safe
// form differs between C runtimes; the arithmetic is the usual conversion
// from days since the epoch to a civil date over 400-year eras.
std::string FormatUtcDate(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, kSecondsPerDay) + 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0.
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month =
      shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return text;
}

std::string DateProviderImpl::GetDate() const {
  return FormatUtcDate(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace heartbeat
}  // namespace firebase

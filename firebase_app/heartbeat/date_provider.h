#ifndef FIREBASE_APP_HEARTBEAT_DATE_PROVIDER_H_
#define FIREBASE_APP_HEARTBEAT_DATE_PROVIDER_H_

#include <cstdint>
#include <string>

namespace firebase {
namespace heartbeat {

// The heartbeat controller's clock: today's date as "%Y-%m-%d" text, whose
// byte-wise order is the chronological order. Implementations are called on
// the controller's scheduler thread.
class DateProvider {
 public:
  virtual ~DateProvider() = default;
  virtual std::string GetDate() const = 0;
};

// Today in UTC (not local time), for example "2025-03-07".
class DateProviderImpl : public DateProvider {
 public:
  std::string GetDate() const override;
};

// The UTC date, "%Y-%m-%d", of `seconds` since 1970-01-01 00:00:00 UTC
// (negative values are before it), in the proleptic Gregorian calendar.
std::string FormatUtcDate(int64_t seconds);

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_DATE_PROVIDER_H_

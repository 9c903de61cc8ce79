#ifndef FIREBASE_APP_TIME_ZONE_FOR_TEST_H_
#define FIREBASE_APP_TIME_ZONE_FOR_TEST_H_

#include <string>

namespace firebase {

// For tests: while alive, the C runtime's local time is that of `zone`, a
// POSIX TZ text such as "LINT-14" (UTC+14) that both C runtimes read; the
// destructor restores the TZ variable as it was. Each platform file provides
// the constructor and destructor with its own environment calls.
class ScopedTimeZoneForTest {
 public:
  explicit ScopedTimeZoneForTest(const char* zone);
  ~ScopedTimeZoneForTest();

  ScopedTimeZoneForTest(const ScopedTimeZoneForTest&) = delete;
  ScopedTimeZoneForTest& operator=(const ScopedTimeZoneForTest&) = delete;

 private:
  bool had_zone_ = false;
  std::string saved_zone_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_TIME_ZONE_FOR_TEST_H_

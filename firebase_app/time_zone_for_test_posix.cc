/*
 * Swaps the process-wide TZ variable with setenv and unsetenv, restoring an unset TZ as unset
 * rather than empty, and calls tzset after each change.
 */
#include <stdlib.h>
#include <time.h>

#include "firebase_app/time_zone_for_test.h"

namespace firebase {

ScopedTimeZoneForTest::ScopedTimeZoneForTest(const char* zone) {
  const char* saved = getenv("TZ");
  had_zone_ = saved != nullptr;
  if (had_zone_) saved_zone_ = saved;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZoneForTest::~ScopedTimeZoneForTest() {
  if (had_zone_) {
    setenv("TZ", saved_zone_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace firebase

/*
 * Swaps the process-wide TZ variable with _putenv_s, for setting and removing alike, and calls
 * _tzset after each change so the runtime rereads it.
 */
#include <stdlib.h>
#include <time.h>

#include "firebase_app/time_zone_for_test.h"

namespace firebase {

ScopedTimeZoneForTest::ScopedTimeZoneForTest(const char* zone) {
  const char* saved = getenv("TZ");
  had_zone_ = saved != nullptr;
  if (had_zone_) saved_zone_ = saved;
  _putenv_s("TZ", zone);
  _tzset();
}

ScopedTimeZoneForTest::~ScopedTimeZoneForTest() {
  // An empty value removes the variable.
  _putenv_s("TZ", had_zone_ ? saved_zone_.c_str() : "");
  _tzset();
}

}  // namespace firebase

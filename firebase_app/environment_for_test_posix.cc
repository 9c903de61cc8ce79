/*
 * Implements the test environment hooks with the POSIX calls setenv, unsetenv and tzset.
 */
#include <stdlib.h>
#include <time.h>

#include "firebase_app/environment_for_test.h"

namespace firebase {

void SetEnvironmentVariableForTest(const char* name, const char* value) {
  // The 1 makes setenv overwrite an existing value.
  setenv(name, value, 1);
}

void UnsetEnvironmentVariableForTest(const char* name) { unsetenv(name); }

void ReloadTimeZoneForTest() { tzset(); }

}  // namespace firebase

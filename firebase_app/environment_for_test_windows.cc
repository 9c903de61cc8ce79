#include <stdlib.h>
#include <time.h>

#include "firebase_app/environment_for_test.h"

namespace firebase {

// The C runtime's _putenv_s also sets the system's copy, which
// GetEnvironmentVariableW reads.
void SetEnvironmentVariableForTest(const char* name, const char* value) {
  _putenv_s(name, value);
}

// An empty value removes the variable.
void UnsetEnvironmentVariableForTest(const char* name) { _putenv_s(name, ""); }

void ReloadTimeZoneForTest() { _tzset(); }

}  // namespace firebase

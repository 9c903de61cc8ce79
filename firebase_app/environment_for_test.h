#ifndef FIREBASE_APP_ENVIRONMENT_FOR_TEST_H_
#define FIREBASE_APP_ENVIRONMENT_FOR_TEST_H_

#include <cstdlib>
#include <memory>
#include <string>

namespace firebase {

// What each platform file provides, with its own environment calls. The
// value is seen by the C runtime (getenv) and by the system's own calls.
void SetEnvironmentVariableForTest(const char* name, const char* value);
void UnsetEnvironmentVariableForTest(const char* name);
// Makes the C runtime read the TZ variable again.
void ReloadTimeZoneForTest();

// For tests: while alive, the process's environment variable `name` is
// `value`; the destructor restores it as it was. Not thread-safe: set it
// while no other thread reads the environment.
class ScopedEnvironmentVariableForTest {
 public:
  ScopedEnvironmentVariableForTest(const char* name, const char* value)
      : name_(name) {
    const char* saved = std::getenv(name);
    had_value_ = saved != nullptr;
    if (had_value_) saved_value_ = saved;
    SetEnvironmentVariableForTest(name, value);
  }
  ~ScopedEnvironmentVariableForTest() {
    if (had_value_) {
      SetEnvironmentVariableForTest(name_.c_str(), saved_value_.c_str());
    } else {
      UnsetEnvironmentVariableForTest(name_.c_str());
    }
  }

  ScopedEnvironmentVariableForTest(const ScopedEnvironmentVariableForTest&) =
      delete;
  ScopedEnvironmentVariableForTest& operator=(
      const ScopedEnvironmentVariableForTest&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string saved_value_;
};

// For tests: while alive, the C runtime's local time is that of `zone`, a
// POSIX TZ text such as "LINT-14" (UTC+14) that both C runtimes read.
class ScopedTimeZoneForTest {
 public:
  explicit ScopedTimeZoneForTest(const char* zone)
      : zone_(std::make_unique<ScopedEnvironmentVariableForTest>("TZ", zone)) {
    ReloadTimeZoneForTest();
  }
  ~ScopedTimeZoneForTest() {
    zone_.reset();
    ReloadTimeZoneForTest();
  }

  ScopedTimeZoneForTest(const ScopedTimeZoneForTest&) = delete;
  ScopedTimeZoneForTest& operator=(const ScopedTimeZoneForTest&) = delete;

 private:
  std::unique_ptr<ScopedEnvironmentVariableForTest> zone_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_ENVIRONMENT_FOR_TEST_H_

#include "firebase_app/app_registry_lock.h"

namespace firebase {
namespace {

[[maybe_unused]] const bool kCreatedAtStartUp = (AppRegistryLock(), true);

}  // namespace

Mutex& AppRegistryLock() {
  static Mutex* const lock = new Mutex(kMutexModeRecursive);
  return *lock;
}

}  // namespace firebase

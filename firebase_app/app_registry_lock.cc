/*
 * Builds the registry lock in a function-local static, which a namespace-scope initializer forces
 * into being during start-up.
 */
#include "firebase_app/app_registry_lock.h"

#include "firebase_app/no_destructor.h"

namespace firebase {
namespace {

[[maybe_unused]] const bool kCreatedAtStartUp = (AppRegistryLock(), true);

}  // namespace

Mutex& AppRegistryLock() {
  static NoDestructor<Mutex> lock(kMutexModeRecursive);
  return *lock;
}

}  // namespace firebase

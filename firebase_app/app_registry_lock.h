#ifndef FIREBASE_APP_APP_REGISTRY_LOCK_H_
#define FIREBASE_APP_APP_REGISTRY_LOCK_H_

#include "firebase_app/mutex.h"

namespace firebase {

// The app registry's recursive lock, shared by the app registry and the
// library registry. Created at process start (or on first use, if that comes
// earlier) and never destroyed.
Mutex& AppRegistryLock();

}  // namespace firebase

#endif  // FIREBASE_APP_APP_REGISTRY_LOCK_H_

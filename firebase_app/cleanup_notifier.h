#ifndef FIREBASE_APP_CLEANUP_NOTIFIER_H_
#define FIREBASE_APP_CLEANUP_NOTIFIER_H_

#include <map>
#include <vector>

#include "firebase_app/mutex.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {

// Calls a cleanup function for every registered object when its owner goes
// away, so that objects which point into the owner (futures into their API,
// services into their App) can let go of it first.
//
//   CleanupNotifier notifier;
//   notifier.RegisterOwner(app);
//   notifier.RegisterObject(service, [](void* s) { Detach(s); });
//   ...
//   CleanupNotifier::FindByOwner(app)->CleanupAll();  // Detach(service)
//
// Owners are bound to at most one notifier through a process-wide owner
// table, guarded by a lock of its own. All operations may be called from any
// thread. Lock order: a notifier's lock before the owner-table lock.
class CleanupNotifier {
 public:
  // Called with the registered object; it may unregister that object (or
  // register and unregister others) on this notifier.
  typedef void (*CleanupCallback)(void* object);

  // Creates the owner table if it does not exist.
  CleanupNotifier();
  // Runs CleanupAll, unbinds every owner of this notifier and deletes the
  // owner table if that leaves it empty.
  ~CleanupNotifier();

  CleanupNotifier(const CleanupNotifier&) = delete;
  CleanupNotifier& operator=(const CleanupNotifier&) = delete;

  // Sets the cleanup function of `object`, replacing an earlier one.
  void RegisterObject(void* object, CleanupCallback callback);
  // Removes the entry of `object`, if any.
  void UnregisterObject(void* object);

  // Unless it already ran: calls the cleanup function of every registered
  // object, lowest object address first, removing each entry after its call,
  // until none is left (objects registered meanwhile are included). The
  // functions run under this notifier's lock. Later calls do nothing.
  void CleanupAll();

  // Binds `owner` to this notifier, unbinding it from the notifier it was
  // bound to before (this one included, so it is listed once).
  void RegisterOwner(void* owner);
  // Unbinds `owner` from whichever notifier it is bound to; nothing if none.
  void UnregisterOwner(void* owner);
  // The notifier `owner` is bound to, or null.
  static CleanupNotifier* FindByOwner(void* owner);

  // For tests: whether the process-wide owner table exists.
  static bool OwnerTableExistsForTest();

 private:
  Mutex mutex_;
  std::map<void*, CleanupCallback> callbacks_ GUARDED_BY(mutex_);
  bool cleaned_up_ GUARDED_BY(mutex_) = false;
  // Guarded by the owner-table lock, like the table itself.
  std::vector<void*> owners_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_CLEANUP_NOTIFIER_H_

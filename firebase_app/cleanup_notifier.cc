/*
 * Runs cleanup functions for registered objects and keeps a process-wide table from owners to
 * notifiers. Each binding is held twice, in the table and in the notifier's owners_, and the two
 * change together under the table lock, even when one notifier edits another's list. The table is
 * created on demand and deleted by the notifier whose destruction leaves it empty.
 */
#include "firebase_app/cleanup_notifier.h"

#include <algorithm>

#include "firebase_app/no_destructor.h"

namespace firebase {
namespace {

typedef std::map<void*, CleanupNotifier*> OwnerTable;

Mutex& OwnerTableLock() {
  static NoDestructor<Mutex> lock(kMutexModeRecursive);
  return *lock;
}

// The comma expression calls OwnerTableLock() for its side effect and yields true, so initialising
// this constant constructs the lock.
[[maybe_unused]] const bool kOwnerTableLockCreatedAtStartUp =
    (OwnerTableLock(), true);

// Exists while any owner may be bound; guarded by OwnerTableLock().
OwnerTable* g_owner_table = nullptr;

void RemoveOwner(std::vector<void*>* owners, void* owner) {
  owners->erase(std::remove(owners->begin(), owners->end(), owner),
                owners->end());
}

}  // namespace

CleanupNotifier::CleanupNotifier() {
  MutexLock lock(OwnerTableLock());
  if (g_owner_table == nullptr) g_owner_table = new OwnerTable();
}

CleanupNotifier::~CleanupNotifier() {
  MutexLock lock(mutex_);
  // Locks mutex_ again on this thread, so mutex_ must be recursive. Cleanup functions that call
  // back into the notifier need that too.
  CleanupAll();
  MutexLock table_lock(OwnerTableLock());
  if (g_owner_table == nullptr) return;
  for (void* owner : owners_) {
    auto it = g_owner_table->find(owner);
    if (it != g_owner_table->end() && it->second == this) {
      g_owner_table->erase(it);
    }
  }
  owners_.clear();
  if (g_owner_table->empty()) {
    // Notifiers without owners may still be alive, so the other functions check for a null table
    // and RegisterOwner creates a new one.
    delete g_owner_table;
    g_owner_table = nullptr;
  }
}

void CleanupNotifier::RegisterObject(void* object, CleanupCallback callback) {
  MutexLock lock(mutex_);
  callbacks_[object] = callback;
}

void CleanupNotifier::UnregisterObject(void* object) {
  MutexLock lock(mutex_);
  callbacks_.erase(object);
}

void CleanupNotifier::CleanupAll() {
  MutexLock lock(mutex_);
  if (cleaned_up_) return;
  // The callback may change the map, so start again from the front after
  // every call instead of holding an iterator across it.
  while (!callbacks_.empty()) {
    auto first = callbacks_.begin();
    void* object = first->first;
    CleanupCallback callback = first->second;
    callback(object);
    // Erasing by key does nothing if the callback already unregistered the object, where a kept
    // iterator would be invalid.
    callbacks_.erase(object);
  }
  cleaned_up_ = true;
}

void CleanupNotifier::RegisterOwner(void* owner) {
  MutexLock lock(OwnerTableLock());
  // Another notifier may have deleted the table since this one was built.
  if (g_owner_table == nullptr) g_owner_table = new OwnerTable();
  auto it = g_owner_table->find(owner);
  // If the owner is already bound to this notifier, this drops the old entry, so the push_back
  // below leaves just one.
  if (it != g_owner_table->end()) RemoveOwner(&it->second->owners_, owner);
  (*g_owner_table)[owner] = this;
  owners_.push_back(owner);
}

void CleanupNotifier::UnregisterOwner(void* owner) {
  MutexLock lock(OwnerTableLock());
  if (g_owner_table == nullptr) return;
  auto it = g_owner_table->find(owner);
  if (it == g_owner_table->end()) return;
  RemoveOwner(&it->second->owners_, owner);
  g_owner_table->erase(it);
}

CleanupNotifier* CleanupNotifier::FindByOwner(void* owner) {
  MutexLock lock(OwnerTableLock());
  if (g_owner_table == nullptr) return nullptr;
  auto it = g_owner_table->find(owner);
  return it == g_owner_table->end() ? nullptr : it->second;
}

bool CleanupNotifier::OwnerTableExistsForTest() {
  MutexLock lock(OwnerTableLock());
  return g_owner_table != nullptr;
}

}  // namespace firebase

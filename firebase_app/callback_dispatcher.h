#ifndef FIREBASE_APP_CALLBACK_DISPATCHER_H_
#define FIREBASE_APP_CALLBACK_DISPATCHER_H_

#include <memory>

#include "firebase_app/callback.h"

namespace firebase {
namespace callback {

// The callback module: any thread queues callbacks, and whichever thread
// calls PollCallbacks runs them later, in queue order, outside every lock.
// The module is reference counted: Initialize takes a reference, every
// queued callback holds one until it is taken from the queue, and the queue
// (with any callbacks still in it, destroyed unrun) goes away when the count
// reaches zero. All functions may be called from any thread.
//
//   Initialize();                          // e.g. once per App
//   CallbackEntry* entry = AddCallback(std::move(work));
//   RemoveCallback(entry);                 // optional: drop it unrun
//   PollCallbacks();                       // on the polling thread
//   Terminate(false);

// A queued callback. Opaque to callers; a pointer returned by AddCallback is
// valid only while the entry is queued.
class CallbackEntry;

// Takes a reference, creating the queue when the count was zero.
void Initialize();
// Whether the reference count is positive.
bool IsInitialized();
// Releases one reference. With `flush_all`, first drops every queued
// callback unrun and releases the references they held.
void Terminate(bool flush_all);

// Queues `callback` (not null), taking a reference (and the queue, if there
// was none). Returns the entry for RemoveCallback.
CallbackEntry* AddCallback(std::unique_ptr<Callback> callback);
// On the polling thread (the one that last called PollCallbacks) runs the
// callback at once, destroys it and returns null; elsewhere AddCallback.
CallbackEntry* AddCallbackWithThreadCheck(std::unique_ptr<Callback> callback);
// On the polling thread runs the callback at once. Elsewhere queues it and
// returns once it has run on the polling thread, or has been dropped unrun
// because the module shut down or the entry was removed.
void AddBlockingCallback(std::unique_ptr<Callback> callback);
// Destroys the entry's callback unrun unless it is running now; the entry
// stays queued (holding its reference) until the next poll takes it. Does
// nothing while the count is not positive.
void RemoveCallback(CallbackEntry* entry);

// Makes the calling thread the polling thread and runs every queued
// callback, including those queued meanwhile. Does nothing while the count
// is not positive.
void PollCallbacks();

// Releases `count` references: at zero the queue is destroyed, with a
// warning if callbacks were still pending. Releasing at zero is only
// logged ("Callback module already shut down"); a count that would go
// negative is clamped to zero.
void RemoveRef(int count);

namespace internal {
// For tests: the current reference count.
int ReferenceCount();
}  // namespace internal

}  // namespace callback
}  // namespace firebase

#endif  // FIREBASE_APP_CALLBACK_DISPATCHER_H_

#ifndef FIREBASE_APP_REFERENCE_COUNTED_FUTURE_IMPL_H_
#define FIREBASE_APP_REFERENCE_COUNTED_FUTURE_IMPL_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/cleanup_notifier.h"
#include "firebase_app/future.h"
#include "firebase_app/mutex.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {

class Semaphore;
struct FutureBackingData;

// Owns the state of every future it hands out. An operation allocates a
// pending future, gives its callers Futures for it and later completes it;
// completion runs the registered callbacks on the completing thread, outside
// the API's lock (they may call back into the API). The API also keeps, per
// operation slot, a Future of the last future allocated there.
//
// The callbacks of one future never run at the same time as each other. A
// callback added to a completed future runs on the adding thread before
// AddCompletionCallback returns, once that future's callbacks that another
// thread is running have ended (so the adding thread may wait for them); one
// added from inside a callback of the same future runs right after that
// callback returns.
//
//   ReferenceCountedFutureImpl api(kOperationCount);
//   FutureHandle handle = api.Alloc(kFetch, result, &DeleteResult);
//   Future future(&api, handle);     // for the caller
//   ... on any thread: api.Complete(handle, 0, nullptr);
//
// A future lives while Futures, pending callbacks or its pending operation
// refer to it: Alloc takes a reference on behalf of the operation, which
// Complete drops once the callbacks ran. A future that is never completed
// therefore lives until ForceReleaseFuture or the API's destruction.
//
// Misuse (completing a future twice, releasing more often than referenced,
// data without a deleter) is reported through LogAssert; with a sink that
// returns, the call then does nothing further. All operations are safe from
// any thread. Destroying the API while other threads still use it is not.
class ReferenceCountedFutureImpl : public detail::FutureApiInterface {
 public:
  typedef void (*DeleteFn)(void* object);

  // `last_result_count` slots for LastResult, one per operation.
  explicit ReferenceCountedFutureImpl(size_t last_result_count);
  // Releases the last results and every Future still registered (they are
  // left empty), clears the handles kept by the API, then destroys every
  // remaining future with a warning; their callbacks never run but their
  // deleters do.
  ~ReferenceCountedFutureImpl() override;

  ReferenceCountedFutureImpl(const ReferenceCountedFutureImpl&) = delete;
  ReferenceCountedFutureImpl& operator=(const ReferenceCountedFutureImpl&) =
      delete;

  void ReferenceFuture(const FutureHandle& handle) override;
  void ReleaseFuture(const FutureHandle& handle) override;
  FutureStatus GetFutureStatus(const FutureHandle& handle) const override;
  int GetFutureError(const FutureHandle& handle) const override;
  std::string GetFutureErrorMessage(const FutureHandle& handle) const override;
  const void* GetFutureResult(const FutureHandle& handle) const override;
  CompletionCallbackHandle AddCompletionCallback(
      const FutureHandle& handle, CompletionCallback callback, void* user_data,
      UserDataDeleteFn user_data_delete_fn, bool single_completion) override;
  void RemoveCompletionCallback(
      const FutureHandle& handle,
      const CompletionCallbackHandle& callback_handle) override;
  CompletionCallbackHandle AddCompletionCallbackLambda(
      const FutureHandle& handle, std::function<void(const Future&)> callback,
      bool single_completion) override;
  void RegisterFutureForCleanup(Future* future) override;
  void UnregisterFutureForCleanup(Future* future) override;

  // Allocates a pending future owning `data` (destroyed with
  // `data_delete_fn`, which must be given when `data` is not null). A
  // `last_result_index` within the slots makes it that slot's last result;
  // a negative one names no slot.
  FutureHandle Alloc(int last_result_index, void* data = nullptr,
                     DeleteFn data_delete_fn = nullptr);

  // Completes a pending future with `error` and `message` (null means empty
  // text), completes the proxies LastResult handed out for it, runs its
  // callbacks and drops the operation's reference. Ignores unknown handles.
  void Complete(const FutureHandle& handle, int error, const char* message);

  // Keeps `context_data` alive with the future and destroys it with
  // `delete_context_data_fn` (which must be given when `context_data` is not
  // null), replacing (and destroying) earlier context data. Ignored for an
  // unknown handle; the caller then keeps `context_data`.
  void SetContextData(const FutureHandle& handle, void* context_data,
                      DeleteFn delete_context_data_fn);

  // The last result of slot `last_result_index`. While it is pending, a
  // proxy is handed out instead: another future that completes with it.
  // Empty for a slot that holds nothing or an index out of range.
  Future LastResult(int last_result_index);

  // Destroys the future now, whoever still refers to it.
  void ForceReleaseFuture(const FutureHandle& handle);

  // Whether a completion callback is running (on any thread).
  bool IsRunningCallback() const;
  // True when no future is pending and no callback is running.
  bool IsSafeToDelete() const;
  // Whether anything but the last-result slots refers to a future.
  bool IsReferencedExternally() const;

  // For tests: the id the next Alloc tries first.
  void SetNextHandleIdForTest(FutureHandleId id);

 private:
  typedef std::map<FutureHandleId, std::unique_ptr<FutureBackingData>>
      BackingMap;

  FutureBackingData* FindBacking(FutureHandleId id) const REQUIRES(mutex_);
  // Takes the lock itself: with `callback` run at once (a complete future),
  // the lock must be free around it. `*accepted` tells whether the handle
  // was known.
  CompletionCallbackHandle AddCallback(const FutureHandle& handle,
                                       CompletionCallback callback,
                                       void* user_data,
                                       UserDataDeleteFn user_data_delete_fn,
                                       bool single_completion, bool* accepted)
      EXCLUDES(mutex_);
  // Stores the outcome and marks the future complete; false if it is gone or
  // already complete (reported as assertions).
  bool MarkComplete(FutureBackingData* backing, int error, const char* message)
      REQUIRES(mutex_);
  FutureHandleId AllocHandleId() REQUIRES(mutex_);
  // Drops one reference; destroys the backing at 0.
  void ReleaseLocked(FutureHandleId id) REQUIRES(mutex_);
  // Destroys a backing already taken out of the map.
  void DestroyBacking(std::unique_ptr<FutureBackingData> backing)
      REQUIRES(mutex_);
  // Runs and removes the callbacks of a complete future, one at a time with
  // the lock released around each call (so it must be held exactly once).
  // Does nothing while a frame further up, on this thread, runs them: that
  // loop takes the new ones too.
  void RunCallbacks(const FutureHandle& handle) REQUIRES(mutex_);
  // Waits, with the lock released meanwhile (so it must be held exactly
  // once), until no other thread runs callbacks of the future `id`. Returns
  // its backing, or null when it is gone.
  FutureBackingData* WaitForCallbacksElsewhere(FutureHandleId id)
      REQUIRES(mutex_);
  // Removes `proxy_id` from the proxy list of `source_id`.
  void RemoveProxy(FutureHandleId source_id, FutureHandleId proxy_id)
      REQUIRES(mutex_);
  static void DeleteProxyRecord(void* record);
  static void ClearHandle(void* handle);
  static void ReleaseFutureForCleanup(void* future);

  mutable Mutex mutex_{kMutexModeRecursive};
  BackingMap backings_ GUARDED_BY(mutex_);
  FutureHandleId next_id_ GUARDED_BY(mutex_) = 1;
  std::vector<Future> last_results_ GUARDED_BY(mutex_);
  // Futures of this API, released when it goes.
  CleanupNotifier cleanup_futures_;
  // Handles kept by the API itself, cleared when it goes.
  CleanupNotifier cleanup_handles_;
  // Callbacks running now, on any thread.
  int running_callbacks_ GUARDED_BY(mutex_) = 0;
  // Threads waiting until another thread has run a future's callbacks; each
  // is posted once when a run of callbacks ends.
  std::vector<Semaphore*> callback_waiters_ GUARDED_BY(mutex_);
};

// The process-wide table of future APIs by owner: returns the API of
// `owner`, creating it with `last_result_count` slots if there is none.
ReferenceCountedFutureImpl* GetOrCreateFutureApi(void* owner,
                                                 size_t last_result_count);
// Destroys the API of `owner`, if any, and forgets the owner.
void DestroyFutureApi(void* owner);

}  // namespace firebase

#endif  // FIREBASE_APP_REFERENCE_COUNTED_FUTURE_IMPL_H_

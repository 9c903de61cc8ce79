#ifndef FIREBASE_APP_FUTURE_H_
#define FIREBASE_APP_FUTURE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "firebase_app/mutex.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {

// State of an asynchronous operation's outcome.
enum FutureStatus : int32_t {
  kFutureStatusComplete = 0,
  kFutureStatusPending = 1,
  // The future API does not know the handle (released, or never allocated).
  kFutureStatusInvalid = 2,
};

// Names one future of one future API. 0 never names a future.
typedef uint64_t FutureHandleId;

class Future;
class ReferenceCountedFutureImpl;

namespace detail {
class FutureApiInterface;
}  // namespace detail

// The id of a future and the API that handed it out. A plain value: it holds
// no reference. Handles that the API keeps itself are cleared (api() becomes
// null) when the API is destroyed.
class FutureHandle {
 public:
  FutureHandle() = default;
  FutureHandle(FutureHandleId id, detail::FutureApiInterface* api)
      : id_(id), api_(api) {}

  FutureHandleId id() const { return id_; }
  detail::FutureApiInterface* api() const { return api_; }

  bool operator==(const FutureHandle& other) const {
    return id_ == other.id_ && api_ == other.api_;
  }
  bool operator!=(const FutureHandle& other) const { return !(*this == other); }

 private:
  friend class ReferenceCountedFutureImpl;

  FutureHandleId id_ = 0;
  detail::FutureApiInterface* api_ = nullptr;
};

// Called with the completed future (valid only for the call) and the user
// data given with the callback.
typedef void (*CompletionCallback)(const Future& result, void* user_data);
// Destroys a callback's user data; called once the callback has run or was
// removed.
typedef void (*UserDataDeleteFn)(void* user_data);

// Names a registered completion callback, for RemoveCompletionCallback. Empty
// (all null) when the callback already ran or was not registered.
struct CompletionCallbackHandle {
  CompletionCallback callback = nullptr;
  void* user_data = nullptr;
  UserDataDeleteFn user_data_delete_fn = nullptr;

  bool operator==(const CompletionCallbackHandle& other) const {
    return callback == other.callback && user_data == other.user_data &&
           user_data_delete_fn == other.user_data_delete_fn;
  }
  bool operator!=(const CompletionCallbackHandle& other) const {
    return !(*this == other);
  }
};

namespace detail {

// What a Future needs from the API that owns its state. Every operation is
// safe to call from any thread. Handles the API does not know are answered
// with kFutureStatusInvalid, -1, "Invalid Future" or null, and are otherwise
// ignored.
class FutureApiInterface {
 public:
  virtual ~FutureApiInterface() = default;

  // Adds or drops one reference; the future's state goes at the last one.
  virtual void ReferenceFuture(const FutureHandle& handle) = 0;
  virtual void ReleaseFuture(const FutureHandle& handle) = 0;

  virtual FutureStatus GetFutureStatus(const FutureHandle& handle) const = 0;
  virtual int GetFutureError(const FutureHandle& handle) const = 0;
  virtual std::string GetFutureErrorMessage(
      const FutureHandle& handle) const = 0;
  // The result object once the future is complete, else null.
  virtual const void* GetFutureResult(const FutureHandle& handle) const = 0;

  // Registers `callback` to run with `user_data` when the future completes
  // (on this thread before returning, if it already has; the result is then
  // empty). Callbacks of one future never run at the same time.
  // With `single_completion` it replaces the previous single-completion
  // callback, whose deleter runs. `user_data_delete_fn` (may be null) is
  // called on `user_data` after the callback ran or was removed.
  virtual CompletionCallbackHandle AddCompletionCallback(
      const FutureHandle& handle, CompletionCallback callback, void* user_data,
      UserDataDeleteFn user_data_delete_fn, bool single_completion) = 0;
  // Removes a registered callback without running it.
  virtual void RemoveCompletionCallback(
      const FutureHandle& handle,
      const CompletionCallbackHandle& callback_handle) = 0;
  // As AddCompletionCallback with a function object, destroyed once it ran
  // or was removed.
  virtual CompletionCallbackHandle AddCompletionCallbackLambda(
      const FutureHandle& handle, std::function<void(const Future&)> callback,
      bool single_completion) = 0;

  // While registered, `future` is released (left empty) when the API is
  // destroyed.
  virtual void RegisterFutureForCleanup(Future* future) = 0;
  virtual void UnregisterFutureForCleanup(Future* future) = 0;
};

}  // namespace detail

// A counted reference to one future of an API. Each Future (and each copy)
// holds one reference until it is released or destroyed; a Future whose API
// is destroyed first is released by the API and left empty. Empty Futures
// read as kFutureStatusInvalid.
//
//   FutureHandle handle = api->Alloc(kMyOperation);
//   Future future(api, handle);
//   ... later, on any thread: api->Complete(handle, 0, nullptr);
//   if (future.status() == kFutureStatusComplete) Use(future.result_void());
//
// One Future object may be used from several threads. Its own lock is not
// recursive and is held while it calls into the API, so a deleter run by its
// release must not use the same Future object.
class Future {
 public:
  Future() = default;
  // Takes a reference on `handle` through `api`; null `api` gives an empty
  // Future.
  Future(detail::FutureApiInterface* api, const FutureHandle& handle);
  Future(const Future& other);
  Future& operator=(const Future& other);
  ~Future();

  // Drops the reference and leaves this Future empty. Safe to repeat.
  void Release();

  FutureStatus status() const;
  // -1 for an empty Future.
  int error() const;
  // "Invalid Future" for an empty Future.
  std::string error_message() const;
  // The result object of a complete future, else null.
  const void* result_void() const;

  FutureHandle GetHandle() const;
  detail::FutureApiInterface* api() const;

 private:
  // The API and handle, read together.
  FutureHandle Snapshot(detail::FutureApiInterface** api) const;
  // Takes the reference of `api`/`handle` for this object; requires mutex_.
  void Acquire(detail::FutureApiInterface* api, const FutureHandle& handle)
      REQUIRES(mutex_);
  void ReleaseLocked() REQUIRES(mutex_);

  mutable Mutex mutex_{kMutexModeNonRecursive};
  detail::FutureApiInterface* api_ GUARDED_BY(mutex_) = nullptr;
  FutureHandle handle_ GUARDED_BY(mutex_);
};

}  // namespace firebase

#endif  // FIREBASE_APP_FUTURE_H_

/*
 * Holds one counted reference to a future and passes status, error and result queries on to its
 * API. Acquire and ReleaseLocked are where the API pointer and handle are set and cleared, which
 * keeps referencing and cleanup registration paired with their reverses. Copies read both values
 * together through Snapshot.
 */
#include "firebase_app/future.h"

namespace firebase {

Future::Future(detail::FutureApiInterface* api, const FutureHandle& handle) {
  MutexLock lock(mutex_);
  Acquire(api, handle);
}

Future::Future(const Future& other) {
  // The two locks are never held together, so copies in both directions on
  // two threads cannot deadlock.
  detail::FutureApiInterface* api = nullptr;
  FutureHandle handle = other.Snapshot(&api);
  MutexLock lock(mutex_);
  Acquire(api, handle);
}

Future& Future::operator=(const Future& other) {
  // Without this check, self-assignment could release the last reference and then try to acquire a
  // future that is gone.
  if (this == &other) return *this;
  detail::FutureApiInterface* api = nullptr;
  FutureHandle handle = other.Snapshot(&api);
  MutexLock lock(mutex_);
  ReleaseLocked();
  Acquire(api, handle);
  return *this;
}

Future::~Future() { Release(); }

void Future::Release() {
  MutexLock lock(mutex_);
  ReleaseLocked();
}

FutureStatus Future::status() const {
  MutexLock lock(mutex_);
  // The lock is held across the API call, so a concurrent Release of this object cannot drop the
  // reference midway.
  return api_ == nullptr ? kFutureStatusInvalid
                         : api_->GetFutureStatus(handle_);
}

int Future::error() const {
  MutexLock lock(mutex_);
  return api_ == nullptr ? -1 : api_->GetFutureError(handle_);
}

std::string Future::error_message() const {
  MutexLock lock(mutex_);
  return api_ == nullptr ? std::string("Invalid Future")
                         : api_->GetFutureErrorMessage(handle_);
}

const void* Future::result_void() const {
  MutexLock lock(mutex_);
  return api_ == nullptr ? nullptr : api_->GetFutureResult(handle_);
}

FutureHandle Future::GetHandle() const {
  MutexLock lock(mutex_);
  return handle_;
}

detail::FutureApiInterface* Future::api() const {
  MutexLock lock(mutex_);
  return api_;
}

FutureHandle Future::Snapshot(detail::FutureApiInterface** api) const {
  MutexLock lock(mutex_);
  *api = api_;
  return handle_;
}

void Future::Acquire(detail::FutureApiInterface* api,
                     const FutureHandle& handle) {
  if (api == nullptr) return;
  api_ = api;
  handle_ = handle;
  api_->ReferenceFuture(handle_);
  api_->RegisterFutureForCleanup(this);
}

void Future::ReleaseLocked() {
  if (api_ == nullptr) return;
  api_->UnregisterFutureForCleanup(this);
  api_->ReleaseFuture(handle_);
  // Cleared only after both calls above, which still need the pointer and handle. Once it is null,
  // a repeated release returns early.
  api_ = nullptr;
  handle_ = FutureHandle();
}

}  // namespace firebase

#include "firebase_app/reference_counted_future_impl.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <thread>
#include <utility>

#include "firebase_app/log.h"
#include "firebase_app/no_destructor.h"
#include "firebase_app/semaphore.h"

namespace firebase {
namespace {

struct CallbackEntry {
  CompletionCallback callback = nullptr;
  void* user_data = nullptr;
  UserDataDeleteFn user_data_delete_fn = nullptr;

  CompletionCallbackHandle handle() const {
    CompletionCallbackHandle result;
    result.callback = callback;
    result.user_data = user_data;
    result.user_data_delete_fn = user_data_delete_fn;
    return result;
  }

  void DeleteUserData() const {
    if (user_data_delete_fn != nullptr) user_data_delete_fn(user_data);
  }
};

// Function objects are stored as the user data of a trampoline, so that both
// kinds of callback share one list and one removal rule.
typedef std::function<void(const Future&)> FunctionObject;

void CallFunctionObject(const Future& future, void* function) {
  (*static_cast<FunctionObject*>(function))(future);
}

void DeleteFunctionObject(void* function) {
  delete static_cast<FunctionObject*>(function);
}

// A proxy shares its source's result, which the source destroys.
void DeleteNothing(void*) {}

// Context data of a proxy handed out by LastResult. `source` is registered
// with the API's handle notifier, so it reads null once the API is going
// away and the proxy then leaves the API alone.
struct ProxyRecord {
  FutureHandle source;
  FutureHandleId proxy_id;
};

}  // namespace

struct FutureBackingData {
  FutureStatus status = kFutureStatusPending;
  int error = 0;
  std::string error_msg;
  // Futures, pending callbacks and the pending operation referring to it.
  int reference_count = 0;
  void* data = nullptr;
  ReferenceCountedFutureImpl::DeleteFn data_delete_fn = nullptr;
  void* context_data = nullptr;
  ReferenceCountedFutureImpl::DeleteFn context_data_delete_fn = nullptr;
  std::unique_ptr<CallbackEntry> single_completion;
  std::deque<CallbackEntry> completion_callbacks;
  // Ids of the proxies LastResult handed out for this future.
  std::unique_ptr<std::vector<FutureHandleId>> proxy;
  // Set while one thread runs this future's callbacks: no other thread runs
  // any of them meanwhile.
  bool callbacks_running = false;
  std::thread::id callbacks_thread;
};

ReferenceCountedFutureImpl::ReferenceCountedFutureImpl(size_t last_result_count)
    : last_results_(last_result_count) {}

ReferenceCountedFutureImpl::~ReferenceCountedFutureImpl() {
  MutexLock lock(mutex_);
  for (Future& last_result : last_results_) last_result.Release();
  cleanup_futures_.CleanupAll();
  cleanup_handles_.CleanupAll();
  // Whatever is left is referenced only from outside any Future (pending
  // operations, callbacks, handles). Take the map over first so that
  // deleters calling back into this API find nothing to change.
  BackingMap remaining;
  remaining.swap(backings_);
  const unsigned address =
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
  for (auto& entry : remaining) {
    LogWarning(
        "Future with handle %d still exists though its backing API 0x%X is "
        "being deleted. Please call Future::Release() before deleting the "
        "backing API.",
        static_cast<int>(entry.first), address);
    DestroyBacking(std::move(entry.second));
  }
}

void ReferenceCountedFutureImpl::ReferenceFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = FindBacking(handle.id());
  if (backing != nullptr) ++backing->reference_count;
}

void ReferenceCountedFutureImpl::ReleaseFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  ReleaseLocked(handle.id());
}

FutureStatus ReferenceCountedFutureImpl::GetFutureStatus(
    const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  const FutureBackingData* backing = FindBacking(handle.id());
  return backing == nullptr ? kFutureStatusInvalid : backing->status;
}

int ReferenceCountedFutureImpl::GetFutureError(
    const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  const FutureBackingData* backing = FindBacking(handle.id());
  return backing == nullptr ? -1 : backing->error;
}

std::string ReferenceCountedFutureImpl::GetFutureErrorMessage(
    const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  const FutureBackingData* backing = FindBacking(handle.id());
  return backing == nullptr ? std::string("Invalid Future")
                            : backing->error_msg;
}

const void* ReferenceCountedFutureImpl::GetFutureResult(
    const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  const FutureBackingData* backing = FindBacking(handle.id());
  if (backing == nullptr || backing->status != kFutureStatusComplete) {
    return nullptr;
  }
  return backing->data;
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCompletionCallback(
    const FutureHandle& handle, CompletionCallback callback, void* user_data,
    UserDataDeleteFn user_data_delete_fn, bool single_completion) {
  bool accepted = false;
  return AddCallback(handle, callback, user_data, user_data_delete_fn,
                     single_completion, &accepted);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCallback(
    const FutureHandle& handle, CompletionCallback callback, void* user_data,
    UserDataDeleteFn user_data_delete_fn, bool single_completion,
    bool* accepted) {
  MutexLock lock(mutex_);
  const FutureHandleId id = handle.id();
  FutureBackingData* backing = FindBacking(id);
  *accepted = backing != nullptr;
  if (backing == nullptr) return CompletionCallbackHandle();
  CallbackEntry entry;
  entry.callback = callback;
  entry.user_data = user_data;
  entry.user_data_delete_fn = user_data_delete_fn;
  ++backing->reference_count;
  if (backing->status == kFutureStatusComplete) {
    // Runs here, before this call returns, but never beside a callback of
    // the same future that another thread is running.
    backing = WaitForCallbacksElsewhere(id);
    if (backing == nullptr) {
      // Force-released meanwhile, with the reference taken above.
      entry.DeleteUserData();
      return CompletionCallbackHandle();
    }
  }
  if (single_completion) {
    std::unique_ptr<CallbackEntry> replaced =
        std::move(backing->single_completion);
    backing->single_completion = std::make_unique<CallbackEntry>(entry);
    if (replaced != nullptr) {
      replaced->DeleteUserData();
      ReleaseLocked(id);
    }
  } else {
    backing->completion_callbacks.push_back(entry);
  }
  backing = FindBacking(id);
  if (backing != nullptr && backing->status == kFutureStatusComplete) {
    // When a callback of this future added it, on this thread, the loop
    // running that callback runs it next.
    RunCallbacks(FutureHandle(id, this));
    return CompletionCallbackHandle();
  }
  return entry.handle();
}

FutureBackingData* ReferenceCountedFutureImpl::WaitForCallbacksElsewhere(
    FutureHandleId id) {
  const std::thread::id self = std::this_thread::get_id();
  FutureBackingData* backing;
  while ((backing = FindBacking(id)) != nullptr && backing->callbacks_running &&
         backing->callbacks_thread != self) {
    Semaphore turn(0);
    callback_waiters_.push_back(&turn);
    mutex_.Release();
    turn.Wait();
    mutex_.Acquire();
  }
  return backing;
}

void ReferenceCountedFutureImpl::RemoveCompletionCallback(
    const FutureHandle& handle,
    const CompletionCallbackHandle& callback_handle) {
  MutexLock lock(mutex_);
  const FutureHandleId id = handle.id();
  FutureBackingData* backing = FindBacking(id);
  if (backing == nullptr) return;
  std::vector<CallbackEntry> removed;
  if (backing->single_completion != nullptr &&
      backing->single_completion->handle() == callback_handle) {
    removed.push_back(*backing->single_completion);
    backing->single_completion.reset();
  }
  auto& list = backing->completion_callbacks;
  auto it = std::find_if(list.begin(), list.end(), [&](const CallbackEntry& e) {
    return e.handle() == callback_handle;
  });
  if (it != list.end()) {
    removed.push_back(*it);
    list.erase(it);
  }
  for (const CallbackEntry& entry : removed) {
    entry.DeleteUserData();
    ReleaseLocked(id);
  }
}

CompletionCallbackHandle
ReferenceCountedFutureImpl::AddCompletionCallbackLambda(
    const FutureHandle& handle, std::function<void(const Future&)> callback,
    bool single_completion) {
  FunctionObject* function = new FunctionObject(std::move(callback));
  bool accepted = false;
  CompletionCallbackHandle result =
      AddCallback(handle, &CallFunctionObject, function, &DeleteFunctionObject,
                  single_completion, &accepted);
  // A refused callback is dropped; its holder is this API's to destroy.
  if (!accepted) delete function;
  return result;
}

void ReferenceCountedFutureImpl::RegisterFutureForCleanup(Future* future) {
  cleanup_futures_.RegisterObject(future, &ReleaseFutureForCleanup);
}

void ReferenceCountedFutureImpl::UnregisterFutureForCleanup(Future* future) {
  cleanup_futures_.UnregisterObject(future);
}

FutureHandle ReferenceCountedFutureImpl::Alloc(int last_result_index,
                                               void* data,
                                               DeleteFn data_delete_fn) {
  auto backing = std::make_unique<FutureBackingData>();
  backing->data = data;
  backing->data_delete_fn = data_delete_fn;
  MutexLock lock(mutex_);
  FutureHandle handle(AllocHandleId(), this);
  backings_.emplace(handle.id(), std::move(backing));
  // The pending operation's reference, dropped by Complete.
  ReferenceFuture(handle);
  if (last_result_index >= 0 &&
      static_cast<size_t>(last_result_index) < last_results_.size()) {
    last_results_[last_result_index] = Future(this, handle);
  }
  return handle;
}

void ReferenceCountedFutureImpl::Complete(const FutureHandle& handle, int error,
                                          const char* message) {
  MutexLock lock(mutex_);
  const FutureHandleId id = handle.id();
  FutureBackingData* backing = FindBacking(id);
  if (backing == nullptr) return;
  if (GetFutureStatus(handle) != kFutureStatusPending) {
    LogAssert("GetFutureStatus(handle) == kFutureStatusPending");
    return;
  }
  // The proxies complete (and run their callbacks) first, then the future
  // itself. Every completed future keeps its operation's reference until its
  // callbacks ran.
  std::vector<FutureHandleId> completed;
  if (backing->proxy != nullptr) {
    for (FutureHandleId proxy_id : *backing->proxy) {
      FutureBackingData* proxy = FindBacking(proxy_id);
      if (proxy != nullptr && MarkComplete(proxy, error, message)) {
        completed.push_back(proxy_id);
      }
    }
  }
  if (MarkComplete(backing, error, message)) completed.push_back(id);
  for (FutureHandleId completed_id : completed) {
    RunCallbacks(FutureHandle(completed_id, this));
    ReleaseLocked(completed_id);
  }
}

bool ReferenceCountedFutureImpl::MarkComplete(FutureBackingData* backing,
                                              int error, const char* message) {
  if (backing == nullptr) {
    LogAssert("backing != nullptr");
    return false;
  }
  if (backing->status == kFutureStatusComplete) {
    LogAssert("backing->status != kFutureStatusComplete");
    return false;
  }
  backing->error = error;
  backing->error_msg = message == nullptr ? "" : message;
  backing->status = kFutureStatusComplete;
  return true;
}

void ReferenceCountedFutureImpl::SetContextData(
    const FutureHandle& handle, void* context_data,
    DeleteFn delete_context_data_fn) {
  if (delete_context_data_fn == nullptr && context_data != nullptr) {
    LogAssert(
        "(delete_context_data_fn != nullptr) || (context_data == nullptr)");
  }
  MutexLock lock(mutex_);
  FutureBackingData* backing = FindBacking(handle.id());
  if (backing == nullptr) return;
  void* replaced = backing->context_data;
  DeleteFn replaced_delete_fn = backing->context_data_delete_fn;
  backing->context_data = context_data;
  backing->context_data_delete_fn = delete_context_data_fn;
  if (replaced != nullptr && replaced_delete_fn != nullptr) {
    replaced_delete_fn(replaced);
  }
}

Future ReferenceCountedFutureImpl::LastResult(int last_result_index) {
  MutexLock lock(mutex_);
  if (last_result_index < 0 ||
      static_cast<size_t>(last_result_index) >= last_results_.size()) {
    return Future();
  }
  const Future& last_result = last_results_[last_result_index];
  const FutureHandleId source_id = last_result.GetHandle().id();
  FutureBackingData* source = FindBacking(source_id);
  if (last_result.api() == nullptr || source == nullptr ||
      source->status != kFutureStatusPending) {
    return last_result;
  }
  // Callers of LastResult hold the proxy, never the source: the operation
  // that completes the source need not know who asked.
  const FutureHandle proxy = Alloc(-1, source->data, &DeleteNothing);
  ProxyRecord* record =
      new ProxyRecord{FutureHandle(source_id, this), proxy.id()};
  cleanup_handles_.RegisterObject(&record->source, &ClearHandle);
  SetContextData(proxy, record, &DeleteProxyRecord);
  if (source->proxy == nullptr) {
    source->proxy = std::make_unique<std::vector<FutureHandleId>>();
  }
  source->proxy->push_back(proxy.id());
  ++source->reference_count;
  // The proxy keeps its pending-operation reference until the source
  // completes it.
  return Future(this, proxy);
}

void ReferenceCountedFutureImpl::ForceReleaseFuture(
    const FutureHandle& handle) {
  MutexLock lock(mutex_);
  FutureBackingData* backing = FindBacking(handle.id());
  if (backing == nullptr) return;
  backing->reference_count = 1;
  ReleaseLocked(handle.id());
}

bool ReferenceCountedFutureImpl::IsRunningCallback() const {
  MutexLock lock(mutex_);
  return running_callbacks_ > 0;
}

bool ReferenceCountedFutureImpl::IsSafeToDelete() const {
  MutexLock lock(mutex_);
  for (const auto& entry : backings_) {
    if (entry.second->status == kFutureStatusPending) return false;
  }
  return running_callbacks_ == 0;
}

bool ReferenceCountedFutureImpl::IsReferencedExternally() const {
  MutexLock lock(mutex_);
  int64_t references = 0;
  for (const auto& entry : backings_) {
    references += entry.second->reference_count;
  }
  int64_t slots_in_use = 0;
  for (const Future& last_result : last_results_) {
    if (last_result.api() != nullptr &&
        FindBacking(last_result.GetHandle().id()) != nullptr) {
      ++slots_in_use;
    }
  }
  return references > slots_in_use;
}

void ReferenceCountedFutureImpl::SetNextHandleIdForTest(FutureHandleId id) {
  MutexLock lock(mutex_);
  next_id_ = id;
}

FutureBackingData* ReferenceCountedFutureImpl::FindBacking(
    FutureHandleId id) const {
  auto it = backings_.find(id);
  return it == backings_.end() ? nullptr : it->second.get();
}

FutureHandleId ReferenceCountedFutureImpl::AllocHandleId() {
  // After the largest id the count starts again at 1; ids still in use are
  // passed over so that a long-lived future is never shadowed.
  FutureHandleId id = next_id_;
  while (id == 0 || backings_.count(id) != 0) ++id;
  next_id_ = id + 1;
  if (next_id_ == 0) next_id_ = 1;
  return id;
}

void ReferenceCountedFutureImpl::ReleaseLocked(FutureHandleId id) {
  auto it = backings_.find(id);
  if (it == backings_.end()) return;
  FutureBackingData* backing = it->second.get();
  if (backing->reference_count <= 0) {
    LogAssert("backing->reference_count > 0");
    return;
  }
  if (--backing->reference_count > 0) return;
  std::unique_ptr<FutureBackingData> released = std::move(it->second);
  backings_.erase(it);
  DestroyBacking(std::move(released));
}

void ReferenceCountedFutureImpl::DestroyBacking(
    std::unique_ptr<FutureBackingData> backing) {
  // Callbacks of a future that goes away never run; their user data does not
  // leak.
  if (backing->single_completion != nullptr) {
    backing->single_completion->DeleteUserData();
    backing->single_completion.reset();
  }
  std::deque<CallbackEntry> callbacks;
  callbacks.swap(backing->completion_callbacks);
  for (const CallbackEntry& entry : callbacks) entry.DeleteUserData();
  if (backing->data != nullptr) {
    if (backing->data_delete_fn == nullptr) {
      LogAssert("data_delete_fn != nullptr");
    } else {
      backing->data_delete_fn(backing->data);
    }
  }
  if (backing->context_data != nullptr) {
    if (backing->context_data_delete_fn == nullptr) {
      LogAssert("context_data_delete_fn != nullptr");
    } else {
      backing->context_data_delete_fn(backing->context_data);
    }
  }
  if (backing->proxy != nullptr) {
    // A proxy cannot outlive the future whose result it shares.
    std::unique_ptr<std::vector<FutureHandleId>> proxies =
        std::move(backing->proxy);
    for (FutureHandleId& proxy_id : *proxies) {
      ForceReleaseFuture(FutureHandle(proxy_id, this));
      proxy_id = 0;
    }
  }
}

void ReferenceCountedFutureImpl::RunCallbacks(const FutureHandle& handle) {
  const FutureHandleId id = handle.id();
  FutureBackingData* backing = FindBacking(id);
  if (backing == nullptr || backing->callbacks_running ||
      (backing->single_completion == nullptr &&
       backing->completion_callbacks.empty())) {
    return;
  }
  backing->callbacks_running = true;
  backing->callbacks_thread = std::this_thread::get_id();
  const Future future(this, FutureHandle(id, this));
  // Each callback is taken out before it runs and the backing looked up
  // again after it, since the callback may change or release the future.
  while ((backing = FindBacking(id)) != nullptr) {
    CallbackEntry entry;
    if (backing->single_completion != nullptr) {
      entry = *backing->single_completion;
      backing->single_completion.reset();
    } else if (!backing->completion_callbacks.empty()) {
      entry = backing->completion_callbacks.front();
      backing->completion_callbacks.pop_front();
    } else {
      backing->callbacks_running = false;
      break;
    }
    ++running_callbacks_;
    mutex_.Release();
    if (entry.callback != nullptr) entry.callback(future, entry.user_data);
    mutex_.Acquire();
    --running_callbacks_;
    entry.DeleteUserData();
    ReleaseLocked(id);
  }
  // Whoever waits for this future's callbacks looks again; waiters for other
  // futures find theirs still running and wait on.
  std::vector<Semaphore*> waiters;
  waiters.swap(callback_waiters_);
  for (Semaphore* waiter : waiters) waiter->Post();
}

void ReferenceCountedFutureImpl::RemoveProxy(FutureHandleId source_id,
                                             FutureHandleId proxy_id) {
  FutureBackingData* source = FindBacking(source_id);
  if (source == nullptr || source->proxy == nullptr) return;
  std::vector<FutureHandleId>& proxies = *source->proxy;
  proxies.erase(std::remove(proxies.begin(), proxies.end(), proxy_id),
                proxies.end());
}

void ReferenceCountedFutureImpl::DeleteProxyRecord(void* data) {
  ProxyRecord* record = static_cast<ProxyRecord*>(data);
  // Null once the API is being destroyed: it then needs no tidying.
  auto* api = static_cast<ReferenceCountedFutureImpl*>(record->source.api_);
  if (api != nullptr) {
    MutexLock lock(api->mutex_);
    api->cleanup_handles_.UnregisterObject(&record->source);
    api->RemoveProxy(record->source.id(), record->proxy_id);
    api->ReleaseLocked(record->source.id());
  }
  delete record;
}

void ReferenceCountedFutureImpl::ClearHandle(void* handle) {
  static_cast<FutureHandle*>(handle)->api_ = nullptr;
}

void ReferenceCountedFutureImpl::ReleaseFutureForCleanup(void* future) {
  static_cast<Future*>(future)->Release();
}

namespace {

typedef std::map<void*, ReferenceCountedFutureImpl*> FutureApiTable;

Mutex& FutureApiTableLock() {
  static NoDestructor<Mutex> lock(kMutexModeRecursive);
  return *lock;
}

[[maybe_unused]] const bool kFutureApiTableLockCreatedAtStartUp =
    (FutureApiTableLock(), true);

// Created on first use; guarded by FutureApiTableLock().
FutureApiTable* g_future_apis = nullptr;

}  // namespace

ReferenceCountedFutureImpl* GetOrCreateFutureApi(void* owner,
                                                 size_t last_result_count) {
  MutexLock lock(FutureApiTableLock());
  if (g_future_apis == nullptr) g_future_apis = new FutureApiTable();
  ReferenceCountedFutureImpl*& api = (*g_future_apis)[owner];
  if (api == nullptr) api = new ReferenceCountedFutureImpl(last_result_count);
  return api;
}

void DestroyFutureApi(void* owner) {
  ReferenceCountedFutureImpl* api = nullptr;
  {
    MutexLock lock(FutureApiTableLock());
    if (g_future_apis == nullptr) return;
    auto it = g_future_apis->find(owner);
    if (it == g_future_apis->end()) return;
    api = it->second;
    g_future_apis->erase(it);
  }
  // Outside the table lock: the API's deleters may use the table.
  delete api;
}

}  // namespace firebase

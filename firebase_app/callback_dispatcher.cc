#include "firebase_app/callback_dispatcher.h"

#include <list>
#include <thread>
#include <utility>

#include "firebase_app/log.h"
#include "firebase_app/mutex.h"
#include "firebase_app/no_destructor.h"
#include "firebase_app/semaphore.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {
namespace callback {

// One queued callback, shared by the queue and, while it runs, the polling
// thread.
class CallbackEntry {
 public:
  // `execution_lock` is the dispatcher's, which outlives its entries.
  CallbackEntry(std::unique_ptr<Callback> callback, Mutex& execution_lock)
      : callback_(std::move(callback)), execution_lock_(execution_lock) {}
  // A callback that never ran is destroyed unrun.
  ~CallbackEntry() { DisableCallback(); }

  CallbackEntry(const CallbackEntry&) = delete;
  CallbackEntry& operator=(const CallbackEntry&) = delete;

  // Runs the callback, if it is still present, outside the lock, then
  // destroys it.
  void Execute() {
    Callback* callback;
    {
      MutexLock lock(execution_lock_);
      if (!callback_) return;
      callback = callback_.get();
      executing_ = true;
    }
    // DisableCallback leaves the callback alone while `executing_` is set.
    callback->Run();
    std::unique_ptr<Callback> done;
    {
      MutexLock lock(execution_lock_);
      executing_ = false;
      done = std::move(callback_);
    }
  }

  // Destroys the callback unless it is running; returns whether it did.
  bool DisableCallback() {
    std::unique_ptr<Callback> dropped;
    {
      MutexLock lock(execution_lock_);
      if (executing_ || !callback_) return false;
      dropped = std::move(callback_);
    }
    return true;
  }

 private:
  std::unique_ptr<Callback> callback_ GUARDED_BY(execution_lock_);
  Mutex& execution_lock_;
  bool executing_ GUARDED_BY(execution_lock_) = false;
};

namespace {

// Runs an inner callback; its destruction, after running or unrun, wakes
// the thread waiting in AddBlockingCallback.
class BlockingCallback : public Callback {
 public:
  BlockingCallback(std::unique_ptr<Callback> callback, Semaphore* done)
      : callback_(std::move(callback)), done_(done) {}
  ~BlockingCallback() override {
    callback_.reset();
    done_->Post();
  }

  void Run() override { callback_->Run(); }

 private:
  std::unique_ptr<Callback> callback_;
  Semaphore* done_;
};

class CallbackDispatcher {
 public:
  CallbackDispatcher()
      : queue_lock_(kMutexModeRecursive),
        execution_lock_(kMutexModeRecursive) {}

  ~CallbackDispatcher() {
    MutexLock lock(queue_lock_);
    if (!queue_.empty()) {
      LogWarning("Callback dispatcher shut down with %d pending callbacks",
                 static_cast<int>(queue_.size()));
    }
    queue_.clear();
  }

  CallbackEntry* Add(std::unique_ptr<Callback> callback) {
    auto entry =
        std::make_shared<CallbackEntry>(std::move(callback), execution_lock_);
    MutexLock lock(queue_lock_);
    queue_.push_back(entry);
    return entry.get();
  }

  void Disable(CallbackEntry* entry) {
    MutexLock lock(queue_lock_);
    entry->DisableCallback();
  }

  // Drops every queued entry unrun; returns how many there were.
  int Flush() {
    MutexLock lock(queue_lock_);
    int count = static_cast<int>(queue_.size());
    queue_.clear();
    return count;
  }

  // Runs the queue until it is empty, callbacks queued meanwhile included;
  // returns how many entries it took.
  int Dispatch() {
    int count = 0;
    queue_lock_.Acquire();
    while (!queue_.empty()) {
      std::shared_ptr<CallbackEntry> entry = std::move(queue_.front());
      queue_.pop_front();
      queue_lock_.Release();
      entry->Execute();
      queue_lock_.Acquire();
      entry.reset();
      ++count;
    }
    queue_lock_.Release();
    return count;
  }

 private:
  Mutex queue_lock_;
  Mutex execution_lock_;
  std::list<std::shared_ptr<CallbackEntry>> queue_ GUARDED_BY(queue_lock_);
};

// Created at process start (or on first use, if that comes earlier) and
// never destroyed.
Mutex& ModuleLock() {
  static NoDestructor<Mutex> lock(kMutexModeRecursive);
  return *lock;
}

[[maybe_unused]] const bool kCreatedAtStartUp = (ModuleLock(), true);

CallbackDispatcher* g_dispatcher GUARDED_BY(ModuleLock()) = nullptr;
int g_reference_count GUARDED_BY(ModuleLock()) = 0;
std::thread::id g_polling_thread GUARDED_BY(ModuleLock());
bool g_polling_thread_recorded GUARDED_BY(ModuleLock()) = false;

bool OnPollingThread() {
  MutexLock lock(ModuleLock());
  return g_polling_thread_recorded &&
         g_polling_thread == std::this_thread::get_id();
}

}  // namespace

void Initialize() {
  MutexLock lock(ModuleLock());
  if (g_reference_count == 0) g_dispatcher = new CallbackDispatcher();
  ++g_reference_count;
}

bool IsInitialized() {
  MutexLock lock(ModuleLock());
  return g_reference_count > 0;
}

void Terminate(bool flush_all) {
  int removed = 0;
  {
    MutexLock lock(ModuleLock());
    if (flush_all && g_dispatcher != nullptr) removed = g_dispatcher->Flush();
  }
  // The flushed entries held one reference each.
  RemoveRef(removed + 1);
}

CallbackEntry* AddCallback(std::unique_ptr<Callback> callback) {
  MutexLock lock(ModuleLock());
  Initialize();
  return g_dispatcher->Add(std::move(callback));
}

CallbackEntry* AddCallbackWithThreadCheck(std::unique_ptr<Callback> callback) {
  if (OnPollingThread()) {
    callback->Run();
    return nullptr;
  }
  return AddCallback(std::move(callback));
}

void AddBlockingCallback(std::unique_ptr<Callback> callback) {
  if (OnPollingThread()) {
    callback->Run();
    return;
  }
  Semaphore done(0);
  AddCallback(std::unique_ptr<Callback>(
      new BlockingCallback(std::move(callback), &done)));
  done.Wait();
}

void RemoveCallback(CallbackEntry* entry) {
  CallbackDispatcher* dispatcher;
  {
    MutexLock lock(ModuleLock());
    if (g_reference_count <= 0) return;
    // Keeps the dispatcher alive while the lock is not held.
    Initialize();
    dispatcher = g_dispatcher;
  }
  dispatcher->Disable(entry);
  RemoveRef(1);
}

void PollCallbacks() {
  CallbackDispatcher* dispatcher;
  {
    MutexLock lock(ModuleLock());
    if (g_reference_count <= 0) return;
    Initialize();
    g_polling_thread = std::this_thread::get_id();
    g_polling_thread_recorded = true;
    dispatcher = g_dispatcher;
  }
  // Callbacks run outside every lock, so they may queue more work or wait
  // for other threads that queue work.
  int dispatched = dispatcher->Dispatch();
  RemoveRef(dispatched + 1);
}

void RemoveRef(int count) {
  CallbackDispatcher* finished = nullptr;
  {
    MutexLock lock(ModuleLock());
    if (g_reference_count == 0) {
      LogWarning("Callback module already shut down");
      return;
    }
    g_reference_count -= count;
    if (g_reference_count < 0) {
      LogDebug("WARNING: Callback module ref count = %d", g_reference_count);
      g_reference_count = 0;
    }
    if (g_reference_count == 0) std::swap(finished, g_dispatcher);
  }
  // Its pending callbacks are destroyed outside the module lock.
  delete finished;
}

namespace internal {

int ReferenceCount() {
  MutexLock lock(ModuleLock());
  return g_reference_count;
}

}  // namespace internal

}  // namespace callback
}  // namespace firebase

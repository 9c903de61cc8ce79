#include "firebase_app/mutex.h"

#include <thread>

#include "firebase_app/semaphore.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

// Generous bound for something that must happen; short bound for something
// that must not (a blocked thread is expected to stay blocked).
constexpr int kMustHappenMs = 10000;
constexpr int kMustNotHappenMs = 200;

TEST(MutexTest, RecursiveMutexIsFreeAfterAsManyReleasesAsAcquires) {
  Mutex mutex(kMutexModeRecursive);
  mutex.Acquire();
  mutex.Acquire();
  mutex.Release();

  Semaphore acquired(0);
  std::thread other([&] {
    mutex.Acquire();
    acquired.Post();
    mutex.Release();
  });
  // Still held once by this thread.
  EXPECT_FALSE(acquired.TimedWait(kMustNotHappenMs));
  mutex.Release();
  EXPECT_TRUE(acquired.TimedWait(kMustHappenMs));
  other.join();
}

TEST(MutexTest, NonRecursiveMutexBlocksItsOwnHolder) {
  Mutex mutex(kMutexModeNonRecursive);
  Semaphore first(0);
  Semaphore second(0);
  std::thread holder([&] {
    mutex.Acquire();
    first.Post();
    mutex.Acquire();  // Blocks until another thread releases.
    second.Post();
    mutex.Release();
  });
  ASSERT_TRUE(first.TimedWait(kMustHappenMs));
  EXPECT_FALSE(second.TimedWait(kMustNotHappenMs));
  // Like a semaphore, the lock may be released by a thread that does not
  // hold it; this frees the blocked holder.
  mutex.Release();
  EXPECT_TRUE(second.TimedWait(kMustHappenMs));
  holder.join();
}

TEST(MutexTest, RecursiveMutexKnowsWhetherThisThreadHoldsIt) {
  Mutex mutex(kMutexModeRecursive);
  EXPECT_FALSE(mutex.HeldByCurrentThread());
  mutex.Acquire();
  mutex.Acquire();
  mutex.Release();
  EXPECT_TRUE(mutex.HeldByCurrentThread());
  bool held_elsewhere = true;
  std::thread other([&] { held_elsewhere = mutex.HeldByCurrentThread(); });
  other.join();
  EXPECT_FALSE(held_elsewhere);
  mutex.Release();
  EXPECT_FALSE(mutex.HeldByCurrentThread());

  // Nor does a lock that another thread holds count as this one's.
  Semaphore acquired(0);
  Semaphore done(0);
  std::thread holder([&] {
    MutexLock lock(mutex);
    acquired.Post();
    done.Wait();
  });
  const bool holder_acquired = acquired.TimedWait(kMustHappenMs);
  const bool held_here = mutex.HeldByCurrentThread();
  done.Post();
  holder.join();
  EXPECT_TRUE(holder_acquired);
  EXPECT_FALSE(held_here);
}

TEST(MutexTest, MutexLockReleasesAtScopeExit) {
  for (MutexMode mode : {kMutexModeRecursive, kMutexModeNonRecursive}) {
    SCOPED_TRACE(mode);
    Mutex mutex(mode);
    { MutexLock lock(mutex); }
    Semaphore acquired(0);
    std::thread other([&] {
      MutexLock lock(mutex);
      acquired.Post();
    });
    EXPECT_TRUE(acquired.TimedWait(kMustHappenMs));
    other.join();
  }
}

}  // namespace
}  // namespace firebase

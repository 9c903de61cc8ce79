/*
 * Exercises the counting semaphore through its public interface, both on one thread and across
 * two. Every test ends with a zero-timeout TimedWait that must fail, which shows that the waits
 * before it took exactly the counts that were there.
 */
#include "firebase_app/semaphore.h"

#include <chrono>
#include <thread>

#include "gtest/gtest.h"

namespace firebase {
namespace {

TEST(SemaphoreTest, TimedWaitTimesOutThenTakesAPostedCount) {
  Semaphore semaphore(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.TimedWait(300));
  // It must really have waited, not given up at once (loose bound).
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(200));

  semaphore.Post();
  EXPECT_TRUE(semaphore.TimedWait(300));
  EXPECT_FALSE(semaphore.TimedWait(0));
}

TEST(SemaphoreTest, PostsBeforeWaitsAreAllKept) {
  constexpr int kPosts = 1000;
  Semaphore semaphore(2);
  for (int i = 0; i < kPosts; ++i) semaphore.Post();
  // The 2 initial counts plus 1000 posts allow exactly 1002 takes; a zero timeout means none of
  // them waits.
  for (int i = 0; i < kPosts + 2; ++i) ASSERT_TRUE(semaphore.TimedWait(0)) << i;
  EXPECT_FALSE(semaphore.TimedWait(0));
}

TEST(SemaphoreTest, WaitReturnsOncePostedFromAnotherThread) {
  Semaphore semaphore(0);
  std::thread poster([&] { semaphore.Post(); });
  semaphore.Wait();
  poster.join();
  EXPECT_FALSE(semaphore.TimedWait(0));
}

}  // namespace
}  // namespace firebase

#ifndef FIREBASE_APP_SEMAPHORE_H_
#define FIREBASE_APP_SEMAPHORE_H_

namespace firebase {

// A counting semaphore over a kernel object. The count starts at the value
// given to the constructor and never exceeds kMaxCount; a Post beyond that is
// dropped. All operations may be called from any thread.
class Semaphore {
 public:
  static constexpr int kMaxCount = 2147483647;

  explicit Semaphore(int initial_count);
  ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one count, waking one waiter.
  void Post();
  // Takes one count, waiting without time limit.
  void Wait();
  // Takes one count if one becomes available within `milliseconds` (measured
  // on a monotonic clock). Returns false on time-out.
  bool TimedWait(int milliseconds);

 private:
  // The platform object; owned.
  void* handle_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_SEMAPHORE_H_

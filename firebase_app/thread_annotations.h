#ifndef FIREBASE_APP_THREAD_ANNOTATIONS_H_
#define FIREBASE_APP_THREAD_ANNOTATIONS_H_

// Lock rules the compiler can read. Under clang with -Wthread-safety they are
// checked; elsewhere they expand to nothing and serve as documentation.
//
//   class Queue {
//     void Push(int v) REQUIRES(!mutex_);
//    private:
//     Mutex mutex_;
//     std::deque<int> items_ GUARDED_BY(mutex_);
//   };

#if defined(__clang__)
#define FIREBASE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FIREBASE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) FIREBASE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY FIREBASE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) FIREBASE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) FIREBASE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) \
  FIREBASE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) \
  FIREBASE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) \
  FIREBASE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) FIREBASE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) FIREBASE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS \
  FIREBASE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // FIREBASE_APP_THREAD_ANNOTATIONS_H_

#ifndef FIREBASE_APP_NO_DESTRUCTOR_H_
#define FIREBASE_APP_NO_DESTRUCTOR_H_

#include <new>
#include <type_traits>
#include <utility>

namespace firebase {

// Holds a T that is constructed in place and never destroyed, for
// process-wide objects that must outlive every other static (locks, tables
// used by destructors of other statics). Use it as a function-local static:
//
//   Mutex& RegistryLock() {
//     static NoDestructor<Mutex> lock(kMutexModeRecursive);
//     return *lock;
//   }
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const {
    return std::launder(reinterpret_cast<const T*>(storage_));
  }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace firebase

#endif  // FIREBASE_APP_NO_DESTRUCTOR_H_

#ifndef FIREBASE_APP_CALLBACK_H_
#define FIREBASE_APP_CALLBACK_H_

#include <functional>
#include <utility>

namespace firebase {
namespace callback {

// A unit of deferred work.
class Callback {
 public:
  virtual ~Callback() = default;
  // Performs the work; may be called more than once.
  virtual void Run() = 0;
};

// A Callback that runs a function object. The function object must not be
// empty: running an empty one throws std::bad_function_call.
class CallbackStdFunction : public Callback {
 public:
  explicit CallbackStdFunction(std::function<void()> func)
      : func_(std::move(func)) {}

  void Run() override { func_(); }

 private:
  std::function<void()> func_;
};

}  // namespace callback
}  // namespace firebase

#endif  // FIREBASE_APP_CALLBACK_H_

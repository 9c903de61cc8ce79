/*
 * Checks that CallbackStdFunction calls its function again on each Run and does not hide the
 * failure of an empty one.
 */
#include "firebase_app/callback.h"

#include <functional>
#include <memory>

#include "gtest/gtest.h"

namespace firebase {
namespace callback {
namespace {

TEST(CallbackStdFunctionTest, EachRunCallsTheFunctionOnce) {
  int calls = 0;
  std::unique_ptr<Callback> callback(
      new CallbackStdFunction([&calls] { ++calls; }));
  callback->Run();
  callback->Run();
  EXPECT_EQ(calls, 2);
}

TEST(CallbackStdFunctionTest, RunningAnEmptyFunctionThrows) {
  CallbackStdFunction callback{std::function<void()>()};
  // Calling an empty std::function throws, and Run must let the exception through.
  EXPECT_THROW(callback.Run(), std::bad_function_call);
}

}  // namespace
}  // namespace callback
}  // namespace firebase

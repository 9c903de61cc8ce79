#ifndef FLUTTER_STACK_USE_FOR_TEST_H_
#define FLUTTER_STACK_USE_FOR_TEST_H_

#include <cstddef>
#include <functional>
#include <string>

namespace flutter {

// Runs |body| to its end on a new thread whose stack is |stack_size| bytes,
// as the Windows main thread's 1 MB, and measures how much of that stack it
// used at most: the thread paints the stack below itself with a pattern
// before |body| runs and finds the deepest byte |body| changed afterwards.
// A use that reaches past the painted part reads as all of it.
//
//   size_t used = 0;
//   std::string error;
//   ASSERT_TRUE(MeasureStackUse(1 << 20, [&] { Work(); }, &used, &error))
//       << error;
//
// Returns false with |error| set when the thread could not be started.
bool MeasureStackUse(size_t stack_size, const std::function<void()>& body,
                     size_t* used, std::string* error);

// Provided by stack_use_for_test_<platform>.cc: runs |entry|(|argument|) on
// a new thread with |stack_size| bytes of stack for its frames (whatever the
// C library keeps in a thread's stack comes on top) and waits for it to end.
// On failure returns false with |error| naming the call and its error code.
bool RunOnThreadWithStack(size_t stack_size, void (*entry)(void*),
                          void* argument, std::string* error);

}  // namespace flutter

#endif  // FLUTTER_STACK_USE_FOR_TEST_H_

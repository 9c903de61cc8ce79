/*
 * Runs a list of init functions synchronously and reports the outcome through a future kept in
 * slot 0 of the initializer's own future API. The first valid Initialize call allocates that
 * future, runs the functions in order and completes it if all succeed. Later calls find the handle
 * still known and only return the same future. CreateApiIdentifier is independent of this and
 * builds numbered texts.
 */
#include "firebase_app/module_initializer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "firebase_app/log.h"

namespace firebase {

ModuleInitializer::ModuleInitializer() : future_impl_(kSlotCount) {}

ModuleInitializer::~ModuleInitializer() = default;

Future ModuleInitializer::Initialize(App* app, void* context,
                                     InitializerFn init_fn) {
  if (app == nullptr) {
    LogAssert("app != nullptr");
    return InitializeLastResult();
  }
  if (init_fn == nullptr) {
    LogAssert("init_fn != nullptr");
    return InitializeLastResult();
  }
  // The address of a parameter is enough here, since the overload copies the array and finishes
  // the run before it returns.
  return Initialize(app, context, &init_fn, 1);
}

Future ModuleInitializer::Initialize(App* app, void* context,
                                     const InitializerFn* init_fns,
                                     size_t count) {
  // Without an App or functions nothing can run; the current future (if
  // any) is the answer.
  if (app == nullptr) {
    LogAssert("app != nullptr");
    return InitializeLastResult();
  }
  if (init_fns == nullptr) {
    LogAssert("init_fns != nullptr");
    return InitializeLastResult();
  }
  if (future_impl_.GetFutureStatus(future_handle_init_) ==
      kFutureStatusInvalid) {
    // Allocated before the functions run, so an init function that calls Initialize again gets
    // this pending future instead of starting a second run. The slot keeps the future known after
    // Complete drops the operation's reference.
    future_handle_init_ = future_impl_.Alloc(kInitializeSlot);
    app_ = app;
    context_ = context;
    init_fns_.assign(init_fns, init_fns + count);
    init_fn_idx_ = 0;
    while (init_fn_idx_ < init_fns_.size()) {
      const InitResult init_result = init_fns_[init_fn_idx_](app_, context_);
      if (init_result != kInitResultSuccess) {
        if (init_result == kInitResultFailedMissingDependency) {
          LogAssert("init_result != kInitResultFailedMissingDependency");
        }
        break;
      }
      ++init_fn_idx_;
    }
    // Also true for a count of 0, which completes at once. If the second of three functions fails,
    // the index stays at 1 and the future stays pending.
    if (init_fn_idx_ >= init_fns_.size()) {
      future_impl_.Complete(future_handle_init_, 0, "");
    }
  }
  return InitializeLastResult();
}

Future ModuleInitializer::InitializeLastResult() {
  // The slot's own future (the one future_handle_init_ names), not the
  // proxy LastResult would hand out for a pending run.
  if (future_handle_init_.id() == 0) return Future();
  return Future(&future_impl_, future_handle_init_);
}

std::string CreateApiIdentifier(const char* prefix, const void* address) {
  // The number alone tells two texts apart when prefix and address are equal; fetch_add gives
  // concurrent callers different numbers.
  static std::atomic<int> next_number{0};
  const int number = next_number.fetch_add(1);
  const unsigned long long value =
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address));
  const char* const format = "%s0x%016llx_%d";
  // The first pass only measures. For the prefix "ab" and number 7 the length is 2 + 18 + 2 = 22;
  // the buffer gets 23 characters for the terminating null, which the final resize cuts off.
  const int length = snprintf(nullptr, 0, format, prefix, value, number);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  snprintf(&text[0], text.size(), format, prefix, value, number);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace firebase

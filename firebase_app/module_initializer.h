#ifndef FIREBASE_APP_MODULE_INITIALIZER_H_
#define FIREBASE_APP_MODULE_INITIALIZER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "firebase_app/app_initializer.h"
#include "firebase_app/future.h"
#include "firebase_app/reference_counted_future_impl.h"

namespace firebase {

class App;

// Runs a module's init functions for an App behind one future, which
// completes with error 0 once every function succeeded.
//
//   static InitResult InitAuth(App* app, void* context) { ... }
//   ModuleInitializer initializer;
//   Future done = initializer.Initialize(app, &state, &InitAuth);
//
// Once started, an initialization is not run again while its future is
// known: later calls return that future, complete or not. Two concurrent
// Initialize calls on one initializer are not supported.
class ModuleInitializer {
 public:
  // An init step: kInitResultSuccess moves on; anything else stops the run.
  typedef InitResult (*InitializerFn)(App* app, void* context);

  ModuleInitializer();
  virtual ~ModuleInitializer();

  ModuleInitializer(const ModuleInitializer&) = delete;
  ModuleInitializer& operator=(const ModuleInitializer&) = delete;

  // Runs the one function `init_fn`, which must not be null.
  Future Initialize(App* app, void* context, InitializerFn init_fn);
  // Runs `count` functions of `init_fns` (not null) in order, each with
  // (`app`, `context`). A function returning kInitResultFailedMissingDependency
  // is reported as an assertion. A stopped run leaves the future pending.
  Future Initialize(App* app, void* context, const InitializerFn* init_fns,
                    size_t count);

  // The initialization future; empty before the first Initialize.
  Future InitializeLastResult();

 private:
  enum { kInitializeSlot = 0, kSlotCount };

  ReferenceCountedFutureImpl future_impl_;
  FutureHandle future_handle_init_;
  App* app_ = nullptr;
  void* context_ = nullptr;
  std::vector<InitializerFn> init_fns_;
  size_t init_fn_idx_ = 0;
};

// A new text for each call, formed with "%s0x%016llx_%d" from `prefix` (not
// null), `address` and a process-wide count of the calls so far.
std::string CreateApiIdentifier(const char* prefix, const void* address);

}  // namespace firebase

#endif  // FIREBASE_APP_MODULE_INITIALIZER_H_

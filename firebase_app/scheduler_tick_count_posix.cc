#include "firebase_app/scheduler.h"

#include <chrono>

namespace firebase {
namespace scheduler {

// steady_clock: a change of the wall clock must not move due times.
uint64_t TickCountMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace scheduler
}  // namespace firebase

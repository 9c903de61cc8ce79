#include "firebase_app/scheduler.h"

#include <windows.h>

namespace firebase {
namespace scheduler {

// Milliseconds since system start; 64 bits, so it never wraps.
uint64_t TickCountMilliseconds() { return GetTickCount64(); }

}  // namespace scheduler
}  // namespace firebase

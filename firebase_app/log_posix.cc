#include "firebase_app/log_debugger_output.h"

namespace firebase {
namespace internal {

// There is no debugger output channel outside Windows; the line is dropped.
void WriteToDebugger(const char* text) {}

}  // namespace internal
}  // namespace firebase

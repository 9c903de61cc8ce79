/*
 * Passes log text unchanged to OutputDebugStringA, which shows it in an attached debugger.
 */
#include "firebase_app/log_debugger_output.h"

#include <windows.h>

namespace firebase {
namespace internal {

void WriteToDebugger(const char* text) { OutputDebugStringA(text); }

}  // namespace internal
}  // namespace firebase

#ifndef SHELL_CRASH_HANDLER_PROTOCOL_H_
#define SHELL_CRASH_HANDLER_PROTOCOL_H_

// What corvane.exe and its crash handler process share. corvane.exe starts
//
//   <its folder>\corvane_crash_handler.exe --parent=<h> --record=<h>
//       --crash=<h>
//
// with three handles that the handler inherits and nothing else of it
// (decimal handle values; nothing is looked up by name, so no other
// process can take an object first):
//   --parent  corvane.exe itself, with the rights to suspend it, read its
//             memory and end it;
//   --record  an unnamed file mapping of one CrashRecord;
//   --crash   an unnamed event that the first crashing thread sets once
//             it has filled the record.
// The handler's standard error is corvane.exe's.

#include <windows.h>

#include <string>

inline constexpr wchar_t kCrashHandlerFileName[] = L"corvane_crash_handler.exe";

// Filled by the first thread of corvane.exe that crashes, with the
// process's own memory only: no allocation, no lock.
struct CrashRecord {
  // 1 once a thread has crashed; the first one fills the rest.
  volatile LONG claimed;
  // 1 once the fields below are complete (set before the event).
  volatile LONG complete;
  DWORD thread_id;
  // How the process ends: the exception's code, or 3 after abort().
  DWORD exit_code;
  // The crashed thread's EXCEPTION_POINTERS, an address in corvane.exe.
  ULONG64 exception_pointers;
};

struct CrashHandlerHandles {
  HANDLE parent = nullptr;
  HANDLE record = nullptr;
  HANDLE crash = nullptr;
};

// The handler's arguments (after the program name) for `handles`.
std::wstring CrashHandlerArguments(const CrashHandlerHandles& handles);

// Reads the arguments of the handler (argv without the program name);
// false when one is missing, repeated, not a handle value, or unknown.
bool ParseCrashHandlerArguments(int argc, const wchar_t* const* argv,
                                CrashHandlerHandles* handles);

#endif  // SHELL_CRASH_HANDLER_PROTOCOL_H_

#ifndef SHELL_CRASH_HANDLER_H_
#define SHELL_CRASH_HANDLER_H_

#include <windows.h>

// Crash dumps of corvane.exe. Call InstallCrashHandler() first thing in
// wWinMain, once:
//
//   int APIENTRY wWinMain(...) {
//     InstallCrashHandler();
//     ...
//
// It starts the crash handler process, corvane_crash_handler.exe from the
// program's folder (shell/crash_handler_main.h), without waiting for it,
// and shares with it an unnamed crash record and event and this process's
// handle (shell/crash_handler_protocol.h). From then on, an unhandled
// exception on any thread of the process (an access violation, an illegal
// instruction, a stack overflow, in our code or in the engine, a plugin or
// the application, also in a timer callback and in a DLL's entry point),
// and abort() or std::terminate() in an image that uses the process's C
// runtime (msvcrt.dll), make the handler write one minidump of the process
// (shell/crash_dump_writer.h) and end it with the exit code it has without
// the handler: the exception's code, or 3 after abort(). The first crash
// decides the code.
//
// A DLL's entry point that crashes while the process exits would have its
// exception swallowed by the loader (Wine's does): once the process exits,
// an access violation, an illegal instruction, a division by zero or an
// in-page error is a crash from the moment it is raised.
//
// The crashing thread only claims the record, fills it and sets the event,
// then waits: it allocates nothing and takes no lock, so a crash that holds
// the loader lock or a heap lock is written up too. Once a crash is
// claimed, a normal exit (the return from wWinMain) waits for the handler
// instead of ending the process with another code.
//
// Does nothing when the DWORD "CrashDumps" under the key
// HKEY_CURRENT_USER\Software\corvane is 0. When the handler cannot start,
// or ends before a crash, the program runs on without dumps and says so in
// one line on standard error; a crash then ends the process with its own
// code at once. Not covered: a fast fail and a smashed stack guard
// (0xC0000409) end the process in the kernel, with no handler asked;
// abort() in an image with a C runtime of its own (an MSVC-built DLL links
// the UCRT) ends that runtime's way.
void InstallCrashHandler();

// Dispatches `message` as DispatchMessageW does. Where the system cannot
// be told to let a timer callback's exceptions through (Wine swallows an
// access violation in a TIMERPROC), an access violation in a callback
// dispatched here is a crash from the moment it is raised. Main thread's
// message loop.
LRESULT DispatchMessageWithTimerCrashes(const MSG& message);

#endif  // SHELL_CRASH_HANDLER_H_

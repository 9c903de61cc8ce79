#ifndef SHELL_CRASH_HANDLER_H_
#define SHELL_CRASH_HANDLER_H_

// Crash dumps of corvane.exe. Call InstallCrashHandler() first thing in
// wWinMain, once:
//
//   int APIENTRY wWinMain(...) {
//     InstallCrashHandler();
//     ...
//
// From then on, an unhandled exception on any thread of the process (an
// access violation, an illegal instruction, a stack overflow, in our code or
// in the engine, a plugin or the application), and abort() or
// std::terminate() in an image that uses the process's C runtime
// (msvcrt.dll), write one minidump (thread stacks, thread information and the
// module list with each module's CodeView record; no heap) to
//
//   %LOCALAPPDATA%\corvane\crashes\corvane-YYYYMMDD-HHMMSS-<pid>.dmp  (UTC)
//
// name it in one line on the standard error stream and the debugger output,
// keep the newest kKeptCrashDumps dumps of that folder, and end the process
// with the exit code it has without the handler: the exception's code, or 3
// after abort(). A dump that cannot be written is named as not written; the
// process still ends so.
//
// The writing is done by a thread started here that waits until a crash
// wakes it, so that a thread that ran out of stack needs almost none to be
// written up. A stack overflow is written up as soon as it is raised,
// before any handler of the thread's own frames is asked. Nothing is ever
// sent anywhere.
//
// Does nothing when the DWORD "CrashDumps" under the key
// HKEY_CURRENT_USER\Software\corvane is 0, or when the thread cannot be
// started. abort() in an image with a C runtime of its own (an MSVC-built DLL
// links the UCRT) ends that runtime's way, without a dump.
void InstallCrashHandler();

// How many dumps the folder keeps; the oldest go first.
inline constexpr int kKeptCrashDumps = 10;

#endif  // SHELL_CRASH_HANDLER_H_

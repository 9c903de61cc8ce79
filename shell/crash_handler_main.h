#ifndef SHELL_CRASH_HANDLER_MAIN_H_
#define SHELL_CRASH_HANDLER_MAIN_H_

// corvane_crash_handler.exe: the process that writes corvane.exe's crash
// dumps from outside it (a crashed process may hold the loader lock or a
// heap lock, and its own exit may end a writer inside it). corvane.exe
// starts it at its own start (shell/crash_handler.h) with the handles of
// shell/crash_handler_protocol.h. It imports system DLLs only, restricts
// its DLL search to the system folder first thing, makes no window and
// takes no single-instance lock.
//
// Its main thread waits on two objects: the crash event and corvane.exe's
// process handle.
//   - The crash event: it suspends corvane.exe at once (no thread of it
//     runs on, so none can end it with another code), writes the dump
//     (shell/crash_dump_writer.h), and ends corvane.exe with the exit code
//     from the crash record. Then it ends (after the crash report send
//     below).
//   - corvane.exe's end, whatever way: it ends at once, so it never
//     outlives corvane.exe and keeps none of the bundle's files busy.
// Other background work of the handler belongs on threads of its own,
// started before that wait; they end with the process when corvane.exe
// ends, and must never delay the crash path above. The crash report sender
// (shell/crash_reports.h) is one: it sends the waiting dumps at the
// handler's start, and once more after a crash was handled, when the
// handler waits for it up to 10 s before it ends (no wait without a
// collector or the user's yes).
//
// Exit codes: 0 after corvane.exe ended, or after a crash was handled;
// 2 when started without valid handles (one line on standard error).

#endif  // SHELL_CRASH_HANDLER_MAIN_H_

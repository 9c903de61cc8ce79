#ifndef SHELL_CRASH_DUMP_WRITER_H_
#define SHELL_CRASH_DUMP_WRITER_H_

// The crash handler process's work on a crash of corvane.exe: the dump, and
// the folder that keeps the dumps.

#include <windows.h>

#include <string>

// How many dumps the folder keeps, the one just written among them; the
// oldest go first.
inline constexpr int kKeptCrashDumps = 10;

// What is known of the crash, from the crashed process's record.
struct CrashToWrite {
  HANDLE process;  // Suspended; PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
  DWORD process_id;
  DWORD thread_id;
  ULONG64 exception_pointers;  // An address in `process`.
};

// Writes one minidump of the crash (thread stacks, thread information and
// the module list with each module's CodeView record; no heap) to
//
//   %LOCALAPPDATA%\corvane\crashes\corvane-YYYYMMDD-HHMMSS-<pid>.dmp  (UTC)
//
// names it in one line on standard error and the debugger output, and
// keeps the newest kKeptCrashDumps dumps of that folder. A dump that is not
// written is named as not written, with the reason. The folder is outside
// input: one that is a link or junction (a reparse point), or lies in one
// under the local application data folder, is not used.
void WriteCrashDump(const CrashToWrite& crash);

// Called when the handler itself crashed (`exception_code`): removes the
// dump that WriteCrashDump was writing, if any, and says so.
void AbandonCrashDump(DWORD exception_code);

// Removes the oldest dumps of `folder` (by last write, then by name) until
// kKeptCrashDumps - 1 are left beside `kept_name`, which is never removed.
// Only regular files named as the dumps are named that start with the
// minidump signature are counted or removed; links and junctions (reparse
// points), folders and other files are left alone.
void RemoveOldCrashDumps(const std::wstring& folder,
                         const std::wstring& kept_name);

// One line on standard error (a console or a file or pipe) and the
// debugger output.
void ReportLine(const std::wstring& line);

#endif  // SHELL_CRASH_DUMP_WRITER_H_

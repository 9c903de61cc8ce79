#ifndef SHELL_MINIDUMP_CODEVIEW_H_
#define SHELL_MINIDUMP_CODEVIEW_H_

#include <windows.h>

// Completes the module list of a minidump of `process` (suspended, with
// PROCESS_VM_READ) that was just written to `file` (open for reading and
// writing): each module entry without a CodeView record gets the record of
// the image loaded at its base in that process (the build id that finds the
// image's symbols), appended to the file. Windows' dbghelp writes these
// records itself; Wine's leaves them out. Entries whose image cannot be
// read, or has no such record, stay as they are. Returns false (with
// GetLastError() set) when the file cannot be read or written; the dump is
// then as it was written, or has some of the records.
bool AddCodeViewRecords(HANDLE file, HANDLE process);

#endif  // SHELL_MINIDUMP_CODEVIEW_H_

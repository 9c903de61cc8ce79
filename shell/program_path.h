#ifndef SHELL_PROGRAM_PATH_H_
#define SHELL_PROGRAM_PATH_H_

#include <string>

// The full path of this process's executable file, however long, as the
// system reports it; empty when it cannot be read.
std::wstring ProgramPath();

// The folder of ProgramPath(), without a trailing separator; empty when
// there is none.
std::wstring ProgramFolder();

#endif  // SHELL_PROGRAM_PATH_H_

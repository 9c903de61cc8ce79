#ifndef SHELL_DEBUG_CONSOLE_H_
#define SHELL_DEBUG_CONSOLE_H_

// Opens a new console for a process started under a debugger without a parent
// console, and points the C runtime's stdout and stderr, the C++ standard
// streams and the engine's own output at it. Does nothing when no console can
// be opened.
void OpenDebugConsole();

#endif  // SHELL_DEBUG_CONSOLE_H_

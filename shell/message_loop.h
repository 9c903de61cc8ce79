#ifndef SHELL_MESSAGE_LOOP_H_
#define SHELL_MESSAGE_LOOP_H_

#include <windows.h>

// Whether `message`, taken from the thread's queue, is one that only the
// system sends (never posts) and whose lparam the shell reads as a pointer
// (WM_NCCREATE, WM_DPICHANGED). Any process on the desktop can post such a
// message with any lparam; its pointer is then meaningless here.
bool IsForgedPointerMessage(const MSG& message);

// Runs the thread's message loop until GetMessageW returns 0 (WM_QUIT, from
// the window's close or from anywhere else) or fails. Translates and
// dispatches every message but the forged pointer messages above, which
// are dropped (timer callbacks' crashes reach the crash handler,
// shell/crash_handler.h). Main thread.
void RunMessageLoop();

#endif  // SHELL_MESSAGE_LOOP_H_

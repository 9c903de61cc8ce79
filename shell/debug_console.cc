/*
 * Allocates a console, reopens the C streams on it, then resyncs the engine's output last.
 */
#include "shell/debug_console.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "flutter/flutter_windows.h"

void OpenDebugConsole() {
  // Fails if the process already has a console; the streams then stay untouched.
  if (!::AllocConsole()) {
    return;
  }
  FILE* unused;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios_base::sync_with_stdio(true);
  FlutterDesktopResyncOutputStreams();
}

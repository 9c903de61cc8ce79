#include <cstdio>
#include <iostream>

#include "flutter/flutter_windows.h"

// The engine writes its diagnostics through its own standard streams. While
// the process's streams were closed those writes failed and left the streams
// in a failed state, which would swallow every later line; resyncing flushes
// the C streams and clears those states so output follows the reopened
// streams.
void FlutterDesktopResyncOutputStreams(void) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
  std::cerr.clear();
  std::clog.clear();
  std::wcout.clear();
  std::wcerr.clear();
  std::wclog.clear();
}

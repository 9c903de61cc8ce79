#include "shell/message_loop.h"

#include "shell/crash_handler.h"

bool IsForgedPointerMessage(const MSG& message) {
  // Both are sent by the system; GetMessageW returns posted messages only.
  return message.message == WM_NCCREATE || message.message == WM_DPICHANGED;
}

void RunMessageLoop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsForgedPointerMessage(message)) continue;
    ::TranslateMessage(&message);
    DispatchMessageWithTimerCrashes(message);
  }
}

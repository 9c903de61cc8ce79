// The host build has no view controllers: no engine there has a view, so no
// view handle ever reaches this function.
#include "flutter/flutter_windows.h"

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) { return nullptr; }

#ifndef STANDINS_ENGINE_TEST_CONTROL_H_
#define STANDINS_ENGINE_TEST_CONTROL_H_

// Test control of the stand-in engine, for in-process tests only; product
// code never includes this header. The functions live in the stand-in engine
// itself (exported by flutter_windows.dll in the Windows tree, linked
// statically in the host tree) and act on its real state.
//
// Process-wide settings (RefuseNextViewController, SetConsumedTopLevelMessage,
// SetDpiOverride, SetRenderFirstFrameEarly) stay until changed: a test that
// sets one restores it.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "flutter/flutter_windows.h"
#include "standins/engine/app_api.h"

extern "C" {

// An engine with no files and no application, running on the calling
// thread. Destroy it with FlutterDesktopEngineDestroy.
FLUTTER_EXPORT FlutterDesktopEngineRef CorvaneTestCreateBareEngine(void);

// Whether |engine| was created and has not been destroyed yet.
FLUTTER_EXPORT bool CorvaneTestIsEngineAlive(FlutterDesktopEngineRef engine);

// The most recently created engine that is still alive, or null.
FLUTTER_EXPORT FlutterDesktopEngineRef CorvaneTestGetLatestEngine(void);

// Runs everything the engines of the calling thread posted to its message
// loop, until nothing is left (Windows: pumps the thread's messages).
FLUTTER_EXPORT void CorvaneTestRunPendingTasks(void);

// A byte copy (padding included) of the record most recently passed to
// FlutterDesktopEngineCreate; false if there was none. Its pointers may
// dangle: read the values only.
FLUTTER_EXPORT bool CorvaneTestGetLastEngineProperties(
    FlutterDesktopEngineProperties* properties);

// The application side of |engine|: the very interface an application gets,
// so a test can send messages as the application, handle the host's
// messages and answer them.
FLUTTER_EXPORT const CorvaneAppHostApi* CorvaneTestGetAppHostApi(
    FlutterDesktopEngineRef engine);

// Whether the host side has a callback set for |channel|.
FLUTTER_EXPORT bool CorvaneTestHasChannelCallback(
    FlutterDesktopMessengerRef messenger, const char* channel);
// The messenger's reference count (the engine holds one while it lives).
FLUTTER_EXPORT int CorvaneTestGetMessengerRefCount(
    FlutterDesktopMessengerRef messenger);
// How many times FlutterDesktopMessengerSendResponse was called by a thread
// that did not hold the messenger's lock (FlutterDesktopMessengerLock).
FLUTTER_EXPORT int CorvaneTestGetUnlockedResponseCount(
    FlutterDesktopMessengerRef messenger);
// Answers the host gave through a response handle already used, or after
// the engine shut down, in this process since the last call; resets the
// count. A real engine would use freed memory in both cases, so every suite
// that runs the stand-in checks that this stays 0 (response_check_for_test.cc);
// each such answer also writes one "Stand-in engine: " line to standard
// error.
FLUTTER_EXPORT int CorvaneTestTakeMisusedResponseCount(void);
// Messages delivered to the host and not answered yet.
FLUTTER_EXPORT int CorvaneTestGetUnansweredMessageCount(
    FlutterDesktopEngineRef engine);

// The plugin names passed to FlutterDesktopEngineGetPluginRegistrar, in call
// order (repeats included).
FLUTTER_EXPORT int CorvaneTestGetRegistrarLookupCount(
    FlutterDesktopEngineRef engine);
FLUTTER_EXPORT const char* CorvaneTestGetRegistrarLookup(
    FlutterDesktopEngineRef engine, int index);
// How often a destruction handler was set on |registrar|.
FLUTTER_EXPORT int CorvaneTestGetDestructionHandlerSetCount(
    FlutterDesktopPluginRegistrarRef registrar);
// The plugin name |registrar| was looked up under; it lives as long as the
// registrar's engine.
FLUTTER_EXPORT const char* CorvaneTestGetRegistrarName(
    FlutterDesktopPluginRegistrarRef registrar);

// A copy of the record a texture was registered with; false if the id is
// not registered.
FLUTTER_EXPORT bool CorvaneTestGetTextureInfo(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopTextureInfo* info);
// Asks the texture for a frame as the renderer would: calls its callback with
// (width, height, user data) and returns what it returned (a pixel buffer or
// a GPU surface descriptor); null if the id is not registered.
FLUTTER_EXPORT const void* CorvaneTestFetchTextureFrame(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    size_t width, size_t height);

// Counters of |engine|.
FLUTTER_EXPORT int CorvaneTestGetReloadSystemFontsCount(
    FlutterDesktopEngineRef engine);
FLUTTER_EXPORT int CorvaneTestGetFrameCount(FlutterDesktopEngineRef engine);
// How often |message| was offered through HandleTopLevelWindowProc.
FLUTTER_EXPORT int CorvaneTestGetTopLevelMessageCount(
    FlutterDesktopEngineRef engine, unsigned int message);
// The engine option (1 or 2) the engine was created with.
FLUTTER_EXPORT int32_t
CorvaneTestGetEngineOption(FlutterDesktopEngineRef engine, int which);

// The next FlutterDesktopViewControllerCreate returns null (once) when set.
FLUTTER_EXPORT void CorvaneTestRefuseNextViewController(bool refuse);
// Every view controller consumes |message| with |result|; consume_any false
// restores the default of consuming nothing.
FLUTTER_EXPORT void CorvaneTestSetConsumedTopLevelMessage(bool consume_any,
                                                          unsigned int message,
                                                          intptr_t result);
// FlutterDesktopGetDpiForMonitor answers |dpi| for every monitor; 0 restores
// the monitor's own value.
FLUTTER_EXPORT void CorvaneTestSetDpiOverride(unsigned int dpi);
// When set, a new view controller renders its first frame while it is being
// created, before the host can set a next-frame callback, and schedules no
// other first frame.
FLUTTER_EXPORT void CorvaneTestSetRenderFirstFrameEarly(bool early);
// When set, FlutterDesktopViewControllerForceRedraw renders the frame before
// it returns, as an engine that draws the moment it is asked would; the
// default renders it from the message loop.
FLUTTER_EXPORT void CorvaneTestSetRedrawAtOnce(bool at_once);

}  // extern "C"

namespace corvane_test {

// Collects the answers the host gives to messages a test sends as the
// application. Must outlive the answers it waits for.
struct AppReplies {
  std::vector<std::vector<uint8_t>> replies;

  static void Collect(const uint8_t* data, size_t size, void* user_data) {
    auto* self = static_cast<AppReplies*>(user_data);
    if (size == 0) {
      self->replies.emplace_back();
    } else {
      self->replies.emplace_back(data, data + size);
    }
  }
};

// Sends |message| on |channel| to the host as |engine|'s application; the
// answer lands in |replies| once the message loop has run.
inline bool AppSend(FlutterDesktopEngineRef engine, const std::string& channel,
                    const std::vector<uint8_t>& message, AppReplies* replies) {
  const CorvaneAppHostApi* api = CorvaneTestGetAppHostApi(engine);
  return api->send_message(api->host, channel.c_str(), message.data(),
                           message.size(),
                           replies ? &AppReplies::Collect : nullptr, replies);
}

}  // namespace corvane_test

#endif  // STANDINS_ENGINE_TEST_CONTROL_H_

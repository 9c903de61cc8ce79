#ifndef STANDINS_ENGINE_APP_API_H_
#define STANDINS_ENGINE_APP_API_H_

// The C interface between the stand-in engine (flutter_windows.dll) and the
// application it runs: the "AOT library" (data/app.so, a DLL despite its
// name). Shared by the stand-in engine and every stand-in application.
//
// Start-up: the engine loads the library when it is created and, when a view
// controller takes the engine over and runs it, calls the library's exported
// CorvaneAppMain once on the engine's thread with the host interface and the
// entrypoint arguments (in order, UTF-8). Before the engine unloads the
// library it calls CorvaneAppShutdown, if exported; after that the host
// interface must not be used any more.
//
// Threads: send_message and respond may be called from any thread. Every
// other function belongs to the engine's thread. Handlers and reply callbacks
// always run on the engine's thread, from its message loop.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CORVANE_APP_EXPORT __declspec(dllexport)
#else
#define CORVANE_APP_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

// The engine side of one running application; opaque.
typedef struct CorvaneAppHost CorvaneAppHost;
// The answer slot of one message that the host sent to the application.
typedef struct CorvaneAppResponse CorvaneAppResponse;

// The host's answer to a message the application sent. When the host's
// handler went away before the message reached it, the answer is empty.
typedef void (*CorvaneAppReplyCallback)(const uint8_t* data, size_t size,
                                        void* user_data);

// A message from the host. Answer it through respond(), exactly once, now or
// later; the data is valid during the call only.
typedef void (*CorvaneAppMessageHandler)(const char* channel,
                                         const uint8_t* data, size_t size,
                                         CorvaneAppResponse* response,
                                         void* user_data);

typedef struct {
  size_t struct_size;  // sizeof(CorvaneAppHostApi).
  CorvaneAppHost* host;

  // Sends |size| bytes on |channel| to the host. Returns false (and never
  // calls |reply|) when the host has no handler for the channel or the
  // engine is shutting down. Otherwise |reply|, if not null, is called once
  // with the host's answer, unless the host never answers.
  bool (*send_message)(CorvaneAppHost* host, const char* channel,
                       const uint8_t* data, size_t size,
                       CorvaneAppReplyCallback reply, void* user_data);

  // Sets the handler for messages the host sends on |channel|; a null
  // handler removes it. While a channel has no handler the host's sends on
  // it are refused.
  void (*set_message_handler)(CorvaneAppHost* host, const char* channel,
                              CorvaneAppMessageHandler handler,
                              void* user_data);

  // Answers a message from the host and uses |response| up. A second answer
  // through the same slot is ignored.
  void (*respond)(CorvaneAppHost* host, CorvaneAppResponse* response,
                  const uint8_t* data, size_t size);

  // The view's window (an HWND), or null when the engine has no view.
  void* (*get_view_window)(CorvaneAppHost* host);

  // Schedules a frame; it is rendered from the message loop.
  void (*request_frame)(CorvaneAppHost* host);

  // Renders a frame before returning. Called from CorvaneAppMain, it gives
  // the first frame before the host can have asked to hear about one; the
  // engine then schedules no first frame of its own.
  void (*render_frame_now)(CorvaneAppHost* host);

  // Asks the top-level window that holds the view to close (a posted
  // WM_CLOSE). Does nothing while the view is not inside such a window.
  void (*close_window)(CorvaneAppHost* host);
} CorvaneAppHostApi;

// Exported by the application under this name. The returned value is only
// reported (non-zero means the application failed to start).
#define CORVANE_APP_MAIN_NAME "CorvaneAppMain"
typedef int (*CorvaneAppMainFunction)(const CorvaneAppHostApi* api,
                                      const char* entrypoint, int argc,
                                      const char* const* argv);

// Optionally exported by the application under this name.
#define CORVANE_APP_SHUTDOWN_NAME "CorvaneAppShutdown"
typedef void (*CorvaneAppShutdownFunction)(void);

#if defined(__cplusplus)
}  // extern "C"
#endif

#endif  // STANDINS_ENGINE_APP_API_H_

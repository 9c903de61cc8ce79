#ifndef FLUTTER_FLUTTER_WINDOWS_H_
#define FLUTTER_FLUTTER_WINDOWS_H_

// The part of the Flutter engine's C interface (flutter_windows.dll) that
// this system uses. Handles are opaque pointers. Every call belongs to the
// thread that created the engine, except the reply path: the messenger's
// AddRef/Release, Lock/Unlock, IsAvailable and SendResponse may be called from
// any thread.
//
// The record layouts are those of 64-bit Windows; the static_asserts below
// pin every offset and size the engine relies on.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#if defined(FLUTTER_WINDOWS_IMPLEMENTATION)
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __declspec(dllimport)
#endif
#else
// The host build links the engine's window-free core statically. It has no
// windows: a view there has no window handle.
#define FLUTTER_EXPORT
typedef struct HWND__* HWND;
#endif

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct FlutterDesktopEngine* FlutterDesktopEngineRef;
typedef struct FlutterDesktopViewController* FlutterDesktopViewControllerRef;
typedef struct FlutterDesktopView* FlutterDesktopViewRef;
typedef struct FlutterDesktopMessenger* FlutterDesktopMessengerRef;
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;
typedef struct FlutterDesktopTextureRegistrar*
    FlutterDesktopTextureRegistrarRef;
typedef struct FlutterDesktopMessageResponseHandle
    FlutterDesktopMessageResponseHandle;

// Engine properties record. Lives on the caller's stack for the duration of
// FlutterDesktopEngineCreate only; the engine copies what it keeps.
typedef struct {
  const wchar_t* assets_path;       // NUL-terminated wide text.
  const wchar_t* icu_data_path;     // NUL-terminated wide text.
  const wchar_t* aot_library_path;  // NUL-terminated wide text.
  // NUL-terminated, never null; empty selects the default entrypoint.
  const char* entrypoint_name;
  int32_t entrypoint_argc;
  // entrypoint_argc pointers to UTF-8 texts, in order; null when argc is 0.
  const char** entrypoint_argv;
  int32_t engine_option_1;
  int32_t engine_option_2;
} FlutterDesktopEngineProperties;

// One incoming message, as handed to a channel callback. Valid for the
// duration of the callback only.
typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  // Answers this message through FlutterDesktopMessengerSendResponse, once.
  const FlutterDesktopMessageResponseHandle* response_handle;
} FlutterDesktopMessage;

// The pixel-buffer and GPU-surface formats belong to the engine; the client
// only passes pointers to them through.
typedef struct {
  const uint8_t* buffer;  // width * height RGBA pixels, row-major.
  size_t width;
  size_t height;
} FlutterDesktopPixelBuffer;

typedef struct {
  size_t struct_size;
  void* handle;
  size_t width;
  size_t height;
} FlutterDesktopGpuSurfaceDescriptor;

typedef const FlutterDesktopPixelBuffer* (*FlutterDesktopPixelBufferCallback)(
    size_t width, size_t height, void* user_data);
typedef const FlutterDesktopGpuSurfaceDescriptor* (
    *FlutterDesktopGpuSurfaceCallback)(size_t width, size_t height,
                                       void* user_data);

typedef enum {
  kFlutterDesktopPixelBufferTexture = 0,
  kFlutterDesktopGpuSurfaceTexture = 1,
} FlutterDesktopTextureType;

typedef struct {
  FlutterDesktopPixelBufferCallback callback;
  void* user_data;
} FlutterDesktopPixelBufferTextureConfig;

typedef struct {
  size_t struct_size;  // sizeof(FlutterDesktopGpuSurfaceTextureConfig): 32.
  int32_t surface_type;
  FlutterDesktopGpuSurfaceCallback callback;
  void* user_data;
} FlutterDesktopGpuSurfaceTextureConfig;

// Texture record. Lives on the caller's stack for the duration of the
// registration call; the user data must stay valid while the texture is
// registered.
typedef struct {
  int32_t type;  // A FlutterDesktopTextureType.
  union {
    FlutterDesktopPixelBufferTextureConfig pixel_buffer_config;
    FlutterDesktopGpuSurfaceTextureConfig gpu_surface_config;
  };
} FlutterDesktopTextureInfo;

typedef void (*FlutterDesktopOnNextFrameCallback)(void* user_data);
typedef void (*FlutterDesktopMessageCallback)(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data);
typedef void (*FlutterDesktopBinaryReply)(const uint8_t* data, size_t size,
                                          void* user_data);
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(
    FlutterDesktopPluginRegistrarRef registrar);
typedef void (*FlutterDesktopOnTextureUnregistered)(void* user_data);

// Engine. Relative paths resolve against the executable's directory. Returns
// null, with one line on standard error naming what is missing, when a file
// or directory is missing or the AOT library cannot be loaded.
FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* properties);
// Only for an engine that no view controller has taken over; returns false
// (and does nothing) otherwise.
FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine);
// One registrar per plugin name (UTF-8) for the life of the engine.
FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef
FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine,
                                       const char* plugin_name);
// Runs |callback| once, through the message loop, after the next frame; a
// later call replaces a callback that has not run yet.
FLUTTER_EXPORT void FlutterDesktopEngineSetNextFrameCallback(
    FlutterDesktopEngineRef engine, FlutterDesktopOnNextFrameCallback callback,
    void* user_data);
FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(
    FlutterDesktopEngineRef engine);
// Call after the process's standard streams were reopened, so the engine's
// own output follows them.
FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams(void);

#if defined(_WIN32)
// Takes the engine over and runs it; creates the view, a child window of
// width x height physical pixels. Null when refused: the engine is then
// neither run nor destroyed.
FLUTTER_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int width, int height,
                                   FlutterDesktopEngineRef engine);
// Ends the view and the engine the controller took over.
FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(
    FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller);
// Offers a top-level window message to the engine. Returns true when the
// engine consumed it; |result| then holds the message result.
FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND window, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result);
// The monitor's effective dpi; 96 is 100 %.
FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor);
#endif

// The view's child window.
FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view);

// Messenger. Send and SendWithReply return false when nobody handles the
// channel; a refused SendWithReply never calls |reply|, an accepted one calls
// it once, on the engine's thread, unless the engine shuts down before the
// answer comes (then it is never called).
FLUTTER_EXPORT bool FlutterDesktopMessengerSend(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size);
FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel,
    const uint8_t* message, size_t message_size,
    FlutterDesktopBinaryReply reply, void* user_data);
// Answers one incoming message and uses its handle up.
FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length);
// Sets (or, with a null callback, removes) the channel's callback.
FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(
    FlutterDesktopMessengerRef messenger, const char* channel,
    FlutterDesktopMessageCallback callback, void* user_data);
// A messenger handle stays valid while references remain, also after its
// engine is gone; IsAvailable is false from then on.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT void FlutterDesktopMessengerRelease(
    FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT bool FlutterDesktopMessengerIsAvailable(
    FlutterDesktopMessengerRef messenger);
// A recursive lock: the engine does not shut down while it is held.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT void FlutterDesktopMessengerUnlock(
    FlutterDesktopMessengerRef messenger);

// Plugin registrar.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar);
FLUTTER_EXPORT FlutterDesktopTextureRegistrarRef
FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// Null while the engine has no view.
FLUTTER_EXPORT FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar);
// Called with the registrar when the engine destroys it (at shutdown).
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback);

// Texture registrar. Ids count from 1; -1 means refused.
FLUTTER_EXPORT int64_t FlutterDesktopTextureRegistrarRegisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar,
    const FlutterDesktopTextureInfo* info);
// Runs |callback| (if any) once, later, through the message loop, once the
// texture is gone; returns whether the id was registered.
FLUTTER_EXPORT bool FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopOnTextureUnregistered callback, void* user_data);
// Returns whether the id is registered.
FLUTTER_EXPORT bool
FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id);

#if defined(__cplusplus)
}  // extern "C"

static_assert(sizeof(void*) == 8, "the engine's records are 64-bit layouts");
static_assert(offsetof(FlutterDesktopEngineProperties, assets_path) == 0, "");
static_assert(offsetof(FlutterDesktopEngineProperties, icu_data_path) == 8, "");
static_assert(offsetof(FlutterDesktopEngineProperties, aot_library_path) == 16,
              "");
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_name) == 24,
              "");
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_argc) == 32,
              "");
static_assert(offsetof(FlutterDesktopEngineProperties, entrypoint_argv) == 40,
              "");
static_assert(offsetof(FlutterDesktopEngineProperties, engine_option_1) == 48,
              "");
static_assert(offsetof(FlutterDesktopEngineProperties, engine_option_2) == 52,
              "");
static_assert(sizeof(FlutterDesktopEngineProperties) == 56, "");

static_assert(offsetof(FlutterDesktopMessage, message) == 16, "");
static_assert(offsetof(FlutterDesktopMessage, message_size) == 24, "");
static_assert(offsetof(FlutterDesktopMessage, response_handle) == 32, "");
static_assert(sizeof(FlutterDesktopMessage) == 40, "");

static_assert(sizeof(FlutterDesktopTextureInfo) == 40, "");
static_assert(offsetof(FlutterDesktopTextureInfo, type) == 0, "");
static_assert(offsetof(FlutterDesktopTextureInfo, pixel_buffer_config) == 8,
              "");
static_assert(offsetof(FlutterDesktopTextureInfo, gpu_surface_config) == 8, "");
static_assert(offsetof(FlutterDesktopPixelBufferTextureConfig, callback) == 0,
              "");
static_assert(offsetof(FlutterDesktopPixelBufferTextureConfig, user_data) == 8,
              "");
static_assert(sizeof(FlutterDesktopGpuSurfaceTextureConfig) == 32, "");
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, struct_size) == 0,
              "");
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, surface_type) ==
                  8,
              "");
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, callback) == 16,
              "");
static_assert(offsetof(FlutterDesktopGpuSurfaceTextureConfig, user_data) == 24,
              "");
#endif

#endif  // FLUTTER_FLUTTER_WINDOWS_H_

// The window-free part of the engine's C interface.
#include "flutter/flutter_windows.h"
#include "standins/engine/engine.h"
#include "standins/engine/messenger.h"
#include "standins/engine/texture_table.h"

using engine_standin::Engine;
using engine_standin::Messenger;
using engine_standin::Registrar;
using engine_standin::TextureTable;

// Deletes an engine that no view controller has taken over; the destructor shuts it down first.
// taken_over() stays true even after a shutdown, so an engine that once had a view is refused here
// for good.
bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine_ref) {
  Engine* engine = Engine::FromHandle(engine_ref);
  // An engine that a view controller took over ends with the controller.
  if (engine == nullptr || engine->taken_over()) return false;
  delete engine;
  return true;
}

// The engine holds one reference to its messenger and releases it in Shutdown(). This function
// takes none for the caller, who needs FlutterDesktopMessengerAddRef() to keep the messenger
// longer.
FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(
    FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  return Engine::FromHandle(engine)->messenger()->handle();
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  if (engine == nullptr) return nullptr;
  // The same name gives the same registrar each time, and a null name gives null. The engine owns
  // the registrar.
  Registrar* registrar = Engine::FromHandle(engine)->GetRegistrar(plugin_name);
  return registrar ? registrar->handle() : nullptr;
}

// There is one slot: a new callback replaces one still waiting for a frame, and a null one cancels
// it.
void FlutterDesktopEngineSetNextFrameCallback(
    FlutterDesktopEngineRef engine, FlutterDesktopOnNextFrameCallback callback,
    void* user_data) {
  if (engine == nullptr) return;
  Engine::FromHandle(engine)->SetNextFrameCallback(callback, user_data);
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return;
  // Only counts the request; reload_fonts_count() reads the count back.
  Engine::FromHandle(engine)->ReloadSystemFonts();
}

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger,
                                 const char* channel, const uint8_t* message,
                                 size_t message_size) {
  if (messenger == nullptr) return false;
  return Messenger::FromHandle(messenger)->SendToApp(
      channel, message, message_size, nullptr, nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger,
                                          const char* channel,
                                          const uint8_t* message,
                                          size_t message_size,
                                          FlutterDesktopBinaryReply reply,
                                          void* user_data) {
  // |reply| is not called on this return, so |user_data| stays with the caller.
  if (messenger == nullptr) return false;
  return Messenger::FromHandle(messenger)->SendToApp(
      channel, message, message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger,
    const FlutterDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  if (messenger == nullptr || handle == nullptr) return;
  Messenger::FromHandle(messenger)->SendResponse(handle, data, data_length);
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                        const char* channel,
                                        FlutterDesktopMessageCallback callback,
                                        void* user_data) {
  if (messenger == nullptr) return;
  Messenger::FromHandle(messenger)->SetHostCallback(channel, callback,
                                                    user_data);
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(
    FlutterDesktopMessengerRef messenger) {
  // The pointer comes back unchanged, null included, so the call can stand inside an expression.
  // Each added reference needs its own FlutterDesktopMessengerRelease().
  if (messenger != nullptr) Messenger::FromHandle(messenger)->AddRef();
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr) Messenger::FromHandle(messenger)->Release();
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  // A null messenger counts as unavailable, and the order of the tests keeps the member call away
  // from it.
  return messenger != nullptr &&
         Messenger::FromHandle(messenger)->IsAvailable();
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(
    FlutterDesktopMessengerRef messenger) {
  // The returned pointer says nothing about availability: a caller asks
  // FlutterDesktopMessengerIsAvailable() while holding the lock, and pairs this call with
  // FlutterDesktopMessengerUnlock().
  if (messenger != nullptr) Messenger::FromHandle(messenger)->Lock();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr) Messenger::FromHandle(messenger)->Unlock();
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) return nullptr;
  // Goes through the engine, so the registrars of one engine share a single messenger.
  return Registrar::FromHandle(registrar)->engine->messenger()->handle();
}

FlutterDesktopTextureRegistrarRef FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) return nullptr;
  return Registrar::FromHandle(registrar)->engine->textures()->handle();
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) return nullptr;
  // Null until a view is attached and again once Shutdown() has finished. Destruction handlers run
  // before the view is cleared, so they can still get an attached one.
  engine_standin::EngineView* view =
      Registrar::FromHandle(registrar)->engine->view();
  return view ? view->handle() : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  if (registrar == nullptr) return;
  Registrar* target = Registrar::FromHandle(registrar);
  // Replaces an earlier handler, and null removes it; Engine::Shutdown() calls the one set last.
  // The count goes up on each call, null and repeated handlers included.
  target->destruction_handler = callback;
  ++target->destruction_handler_set_count;
}

int64_t FlutterDesktopTextureRegistrarRegisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar,
    const FlutterDesktopTextureInfo* info) {
  // A caller has to tell this -1 from a texture id before using the result.
  if (texture_registrar == nullptr) return -1;
  return TextureTable::FromHandle(texture_registrar)->Register(info);
}

bool FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopOnTextureUnregistered callback, void* user_data) {
  // |callback| does not run on this return, so whatever it would free stays with the caller.
  if (texture_registrar == nullptr) return false;
  return TextureTable::FromHandle(texture_registrar)
      ->Unregister(texture_id, callback, user_data);
}

bool FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  if (texture_registrar == nullptr) return false;
  return TextureTable::FromHandle(texture_registrar)
      ->MarkFrameAvailable(texture_id);
}

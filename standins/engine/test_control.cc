/*
 * Gives tests a C interface to the engine's internals. Most functions turn an opaque handle back
 * into the engine, messenger, registrar or texture table behind it and forward to one member, so
 * they need a handle whose object still exists. The setters at the end write to one process-wide
 * settings object instead, which also holds the last recorded engine properties and the count of
 * misused responses.
 */
#include "standins/engine/test_control.h"

#include <cstring>

#include "standins/engine/engine.h"
#include "standins/engine/main_loop.h"
#include "standins/engine/test_settings.h"

namespace engine_standin {

TestSettings& Settings() {
  // Created on first use and never deleted, so the settings stay valid for code that still runs
  // while the process's static objects are being destroyed.
  static TestSettings* settings = new TestSettings;
  return *settings;
}

void RecordEngineProperties(const FlutterDesktopEngineProperties* properties) {
  TestSettings& settings = Settings();
  // The same mutex is taken by CorvaneTestGetLastEngineProperties, so a reader gets the flag and
  // the bytes of one and the same call.
  std::lock_guard<std::mutex> lock(settings.properties_mutex);
  // A null record turns the flag off. The older bytes stay in place, but the getter then returns
  // false and doesn't hand them out.
  settings.has_last_properties = properties != nullptr;
  // Byte copies keep the record exactly as passed, padding included.
  if (properties) {
    std::memcpy(&settings.last_properties, properties, sizeof(*properties));
  }
}

}  // namespace engine_standin

using engine_standin::Engine;
using engine_standin::Messenger;
using engine_standin::Registrar;
using engine_standin::Settings;
using engine_standin::TextureTable;

FlutterDesktopEngineRef CorvaneTestCreateBareEngine(void) {
  // Nothing here keeps or deletes the new engine: it lives until the caller destroys it through
  // the handle.
  return (new Engine(engine_standin::EngineConfig()))->handle();
}

bool CorvaneTestIsEngineAlive(FlutterDesktopEngineRef engine) {
  // Asks a static function rather than the engine itself, because the handle may belong to an
  // engine that has already been destroyed.
  return Engine::IsAlive(Engine::FromHandle(engine));
}

FlutterDesktopEngineRef CorvaneTestGetLatestEngine(void) {
  Engine* engine = Engine::Latest();
  // With no engine alive there is no object to ask for a handle, so null is returned directly.
  return engine ? engine->handle() : nullptr;
}

void CorvaneTestRunPendingTasks(void) {
  engine_standin::PumpThreadLoopForTest();
}

bool CorvaneTestGetLastEngineProperties(
    FlutterDesktopEngineProperties* properties) {
  engine_standin::TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.properties_mutex);
  // The caller's record is left untouched when there is nothing to copy, so the return value has
  // to be checked before reading it.
  if (!settings.has_last_properties) return false;
  std::memcpy(properties, &settings.last_properties, sizeof(*properties));
  return true;
}

const CorvaneAppHostApi* CorvaneTestGetAppHostApi(
    FlutterDesktopEngineRef engine) {
  return Engine::FromHandle(engine)->app_api();
}

bool CorvaneTestHasChannelCallback(FlutterDesktopMessengerRef messenger,
                                   const char* channel) {
  return Messenger::FromHandle(messenger)->HasHostCallback(channel);
}

int CorvaneTestGetMessengerRefCount(FlutterDesktopMessengerRef messenger) {
  return Messenger::FromHandle(messenger)->ref_count();
}

int CorvaneTestGetUnlockedResponseCount(FlutterDesktopMessengerRef messenger) {
  return Messenger::FromHandle(messenger)->unlocked_response_count();
}

int CorvaneTestTakeMisusedResponseCount(void) {
  // Reads and resets in a single step, so an answer counted between a separate read and reset
  // can't be lost. Two calls in a row with no misuse between them give the count and then 0.
  return Settings().misused_responses.exchange(0);
}

int CorvaneTestGetUnansweredMessageCount(FlutterDesktopEngineRef engine) {
  return Engine::FromHandle(engine)->messenger()->unanswered_count();
}

int CorvaneTestGetRegistrarLookupCount(FlutterDesktopEngineRef engine) {
  return static_cast<int>(
      Engine::FromHandle(engine)->registrar_lookups().size());
}

const char* CorvaneTestGetRegistrarLookup(FlutterDesktopEngineRef engine,
                                          int index) {
  const std::vector<std::string>& lookups =
      Engine::FromHandle(engine)->registrar_lookups();
  // With two recorded names, indexes 0 and 1 are valid, while 2 and -1 both give null.
  if (index < 0 || static_cast<size_t>(index) >= lookups.size()) {
    return nullptr;
  }
  return lookups[index].c_str();
}

int CorvaneTestGetDestructionHandlerSetCount(
    FlutterDesktopPluginRegistrarRef registrar) {
  return Registrar::FromHandle(registrar)->destruction_handler_set_count;
}

const char* CorvaneTestGetRegistrarName(
    FlutterDesktopPluginRegistrarRef registrar) {
  // Points into the registrar's own string, so a test that needs the name after the engine is gone
  // has to copy it.
  return Registrar::FromHandle(registrar)->name.c_str();
}

bool CorvaneTestGetTextureInfo(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    FlutterDesktopTextureInfo* info) {
  return TextureTable::FromHandle(texture_registrar)->GetInfo(texture_id, info);
}

const void* CorvaneTestFetchTextureFrame(
    FlutterDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    size_t width, size_t height) {
  return TextureTable::FromHandle(texture_registrar)
      ->FetchFrame(texture_id, width, height);
}

int CorvaneTestGetReloadSystemFontsCount(FlutterDesktopEngineRef engine) {
  return Engine::FromHandle(engine)->reload_fonts_count();
}

int CorvaneTestGetFrameCount(FlutterDesktopEngineRef engine) {
  return Engine::FromHandle(engine)->frame_count();
}

int CorvaneTestGetTopLevelMessageCount(FlutterDesktopEngineRef engine,
                                       unsigned int message) {
  return Engine::FromHandle(engine)->top_level_message_count(message);
}

int32_t CorvaneTestGetEngineOption(FlutterDesktopEngineRef engine, int which) {
  return Engine::FromHandle(engine)->option(which);
}

void CorvaneTestRefuseNextViewController(bool refuse) {
  Settings().refuse_next_view_controller = refuse;
}

void CorvaneTestSetConsumedTopLevelMessage(bool consume_any,
                                           unsigned int message,
                                           intptr_t result) {
  engine_standin::TestSettings& settings = Settings();
  settings.consumed_message = message;
  settings.consumed_result = result;
  // The switch is written after the message and result it governs, so it is not turned on while
  // they still hold an earlier test's values.
  settings.consume_top_level_message = consume_any;
}

void CorvaneTestSetDpiOverride(unsigned int dpi) {
  Settings().dpi_override = dpi;
}

void CorvaneTestSetRenderFirstFrameEarly(bool early) {
  Settings().render_first_frame_early = early;
}

void CorvaneTestSetRedrawAtOnce(bool at_once) {
  // The setter keeps no earlier value to return to, so a test that passes true has to pass false
  // when it is done.
  Settings().redraw_at_once = at_once;
}

/*
 * Creates an engine from a project and ties its lifetime to the wrapper until the handle is handed
 * over. One flag decides who destroys the engine; the handle itself stays in use here either way.
 * The next-frame callable is kept in this object and reached through a raw this pointer, so the
 * wrapper must outlive a pending callback.
 */
#include "flutter/flutter_engine.h"

#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "flutter/engine_boundary.h"

namespace flutter {

FlutterEngine::FlutterEngine(const EngineProject& project) {
  // Zero-filled as a whole: the padding after the argument count is part of
  // the record and must be zero, which member initialisation leaves open.
  FlutterDesktopEngineProperties properties;
  std::memset(&properties, 0, sizeof(properties));
  properties.assets_path = project.assets_directory().c_str();
  properties.icu_data_path = project.icu_data_file().c_str();
  properties.aot_library_path = project.aot_library_file().c_str();
  properties.entrypoint_name = project.entrypoint_name().c_str();
  // Borrowed pointers: the array ends with this constructor, so the engine has to read it during
  // creation.
  std::vector<const char*> arguments;
  for (const std::string& argument : project.entrypoint_arguments()) {
    arguments.push_back(argument.c_str());
  }
  properties.entrypoint_argc = static_cast<int32_t>(arguments.size());
  properties.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
  properties.engine_option_1 = project.engine_option_1();
  properties.engine_option_2 = project.engine_option_2();

  engine_ = FlutterDesktopEngineCreate(&properties);
  messenger_ = std::make_unique<BinaryMessengerImpl>(
      FlutterDesktopEngineGetMessenger(engine_));
}

FlutterEngine::~FlutterEngine() {
  // An owned engine ends first, while the callable and the messenger still exist.
  if (engine_ && owns_engine_) FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  next_frame_callback_ = nullptr;
  messenger_.reset();
}

FlutterDesktopPluginRegistrarRef FlutterEngine::GetPluginRegistrar(
    const std::string& plugin_name) {
  if (!engine_) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't "
                 "running; call Run first."
              << std::endl;
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void FlutterEngine::ReloadSystemFonts() {
  FlutterDesktopEngineReloadSystemFonts(engine_);
}

void FlutterEngine::SetNextFrameCallback(std::function<void()> callback) {
  // Stored before the engine is told, so the callable is in place whenever OnNextFrame runs.
  next_frame_callback_ = std::move(callback);
  FlutterDesktopEngineSetNextFrameCallback(engine_, &OnNextFrame, this);
}

FlutterDesktopEngineRef FlutterEngine::HandOverEngine() {
  owns_engine_ = false;
  return engine_;
}

void FlutterEngine::OnNextFrame(void* user_data) {
  RunAtEngineBoundary("a next-frame callback", [user_data] {
    auto* self = static_cast<FlutterEngine*>(user_data);
    if (!self->next_frame_callback_) return;
    // Emptied before it runs: the callable may set the next one, or end the
    // engine wrapper.
    std::function<void()> callback = std::move(self->next_frame_callback_);
    // A moved-from std::function has no guaranteed state, so it is emptied explicitly. Nothing
    // after the call may touch self, which the callable may have ended.
    self->next_frame_callback_ = nullptr;
    callback();
  });
}

}  // namespace flutter

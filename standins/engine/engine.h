#ifndef STANDINS_ENGINE_ENGINE_H_
#define STANDINS_ENGINE_ENGINE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flutter/flutter_windows.h"
#include "standins/engine/app_api.h"
#include "standins/engine/main_loop.h"
#include "standins/engine/messenger.h"
#include "standins/engine/task_queue.h"
#include "standins/engine/texture_table.h"

namespace engine_standin {

class Engine;

// The application an engine runs, loaded from its AOT library.
class AppLibrary {
 public:
  virtual ~AppLibrary() = default;  // Unloads the library.
  virtual int Main(const CorvaneAppHostApi* api, const char* entrypoint,
                   int argc, const char* const* argv) = 0;
  // Calls the library's optional shutdown function.
  virtual void Shutdown() = 0;
};

// What the engine needs of its view; the view controller provides it.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual FlutterDesktopViewRef handle() = 0;
  virtual void* native_window() = 0;
  virtual void ScheduleFrame() = 0;
  virtual void RenderFrameNow() = 0;
  virtual void CloseTopLevelWindow() = 0;
};

struct EngineConfig {
  std::string entrypoint;
  std::vector<std::string> arguments;
  int32_t option_1 = 0;
  int32_t option_2 = 0;
  std::unique_ptr<AppLibrary> app;  // None for a bare engine.
};

// One plugin name's registrar. Its messenger, texture registrar and view
// are the engine's.
struct Registrar {
  static Registrar* FromHandle(FlutterDesktopPluginRegistrarRef handle) {
    return reinterpret_cast<Registrar*>(handle);
  }
  FlutterDesktopPluginRegistrarRef handle() {
    return reinterpret_cast<FlutterDesktopPluginRegistrarRef>(this);
  }

  Engine* engine = nullptr;
  std::string name;
  FlutterDesktopOnPluginRegistrarDestroyed destruction_handler = nullptr;
  int destruction_handler_set_count = 0;
};

// The engine: lives on the thread that creates it, where all its work runs.
class Engine {
 public:
  explicit Engine(EngineConfig config);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Shuts down if that has not happened yet, then unloads the application.
  ~Engine();

  static Engine* FromHandle(FlutterDesktopEngineRef handle) {
    return reinterpret_cast<Engine*>(handle);
  }
  FlutterDesktopEngineRef handle() {
    return reinterpret_cast<FlutterDesktopEngineRef>(this);
  }

  Messenger* messenger() { return messenger_; }
  TextureTable* textures() { return textures_.get(); }
  const std::shared_ptr<TaskQueue>& tasks() { return tasks_; }

  Registrar* GetRegistrar(const char* name);
  const std::vector<std::string>& registrar_lookups() const {
    return registrar_lookups_;
  }

  void SetNextFrameCallback(FlutterDesktopOnNextFrameCallback callback,
                            void* user_data);
  // Called by the view after each rendered frame: a pending next-frame
  // callback is posted to run once.
  void OnFrameRendered();
  int frame_count() const { return frame_count_; }

  void ReloadSystemFonts() { ++reload_fonts_count_; }
  int reload_fonts_count() const { return reload_fonts_count_; }

  // The view controller's hold on the engine.
  bool taken_over() const { return view_attached_; }
  void AttachView(EngineView* view);
  EngineView* view() { return view_; }
  // Starts the application once (CorvaneAppMain).
  void Run();

  // Ends the application, the registrars (their destruction handlers run),
  // the channels and all posted work. Idempotent.
  void Shutdown();

  int CountTopLevelMessage(unsigned int message) {
    return ++top_level_messages_[message];
  }
  int top_level_message_count(unsigned int message) const;

  int32_t option(int which) const {
    return which == 1 ? config_.option_1 : which == 2 ? config_.option_2 : 0;
  }
  const CorvaneAppHostApi* app_api() const { return &app_api_; }

  // The process-wide list of live engines.
  static bool IsAlive(Engine* engine);
  static Engine* Latest();
  static std::vector<std::shared_ptr<TaskQueue>> LiveQueues();

 private:
  EngineConfig config_;
  std::shared_ptr<TaskQueue> tasks_;
  std::unique_ptr<LoopBinding> loop_binding_;
  Messenger* messenger_;  // One reference, released at shutdown.
  std::unique_ptr<TextureTable> textures_;
  std::vector<std::unique_ptr<Registrar>> registrars_;
  std::vector<std::string> registrar_lookups_;
  FlutterDesktopOnNextFrameCallback next_frame_callback_ = nullptr;
  void* next_frame_user_data_ = nullptr;
  int frame_count_ = 0;
  int reload_fonts_count_ = 0;
  std::map<unsigned int, int> top_level_messages_;
  EngineView* view_ = nullptr;
  bool view_attached_ = false;
  bool running_ = false;
  bool shut_down_ = false;
  CorvaneAppHostApi app_api_;
};

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_ENGINE_H_

#ifndef FLUTTER_FLUTTER_ENGINE_H_
#define FLUTTER_FLUTTER_ENGINE_H_

#include <functional>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/binary_messenger_impl.h"
#include "flutter/engine_project.h"
#include "flutter/flutter_windows.h"
#include "flutter/plugin_registry.h"

namespace flutter {

// The engine created from a project. It owns the engine until it hands it
// over to a view controller (HandOverEngine); from then on the controller
// ends the engine and this object never destroys it. Main thread only.
class FlutterEngine : public PluginRegistry {
 public:
  // Creates the engine from |project|'s paths, entrypoint, arguments and
  // options. A null engine handle (creation failed) is kept as it is.
  explicit FlutterEngine(const EngineProject& project);
  // Destroys the engine if it still owns it, then the next-frame callable
  // and the messenger.
  ~FlutterEngine() override;

  FlutterEngine(const FlutterEngine&) = delete;
  FlutterEngine& operator=(const FlutterEngine&) = delete;

  // Null, with a line on standard error, when there is no engine handle.
  // Works also after the hand-over.
  FlutterDesktopPluginRegistrarRef GetPluginRegistrar(
      const std::string& plugin_name) override;

  void ReloadSystemFonts();

  // Runs |callback| once after the engine's next frame; replaces a callable
  // that has not run yet.
  void SetNextFrameCallback(std::function<void()> callback);

  BinaryMessenger* GetMessenger() { return messenger_.get(); }

  // Gives up ownership and returns the handle, which stays in this object.
  FlutterDesktopEngineRef HandOverEngine();

 private:
  static void OnNextFrame(void* user_data);

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  bool owns_engine_ = true;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#endif  // FLUTTER_FLUTTER_ENGINE_H_

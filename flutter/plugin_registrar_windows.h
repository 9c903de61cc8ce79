#ifndef FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_
#define FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_

#include <memory>

#include "flutter/flutter_view.h"
#include "flutter/flutter_windows.h"
#include "flutter/plugin_registrar.h"

namespace flutter {

// A plugin registrar that also gives access to the engine's view, if the
// engine has one. Plugins are destroyed before the view wrapper and before
// the base registrar's messenger and texture registrar.
class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows() override;

  // Null when the engine reported no view.
  FlutterView* GetView() { return view_.get(); }

 private:
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter

#endif  // FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_

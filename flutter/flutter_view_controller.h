#ifndef FLUTTER_FLUTTER_VIEW_CONTROLLER_H_
#define FLUTTER_FLUTTER_VIEW_CONTROLLER_H_

#include <windows.h>

#include <memory>
#include <optional>

#include "flutter/engine_project.h"
#include "flutter/flutter_engine.h"
#include "flutter/flutter_view.h"
#include "flutter/flutter_windows.h"

namespace flutter {

// Creates the engine from a project, hands it over to a new engine view
// controller of the given client size (physical pixels) and keeps the view.
// Main thread only.
//
// Destruction ends the view and the engine (their registrars and plugins
// go with them), then deletes the view wrapper, then lets go of the engine
// wrapper.
class FlutterViewController {
 public:
  // When the engine refuses the controller, "Failed to create view
  // controller." is written to standard error; the object then has no view
  // and is good for destruction only.
  FlutterViewController(int width, int height, const EngineProject& project);
  virtual ~FlutterViewController();

  FlutterViewController(const FlutterViewController&) = delete;
  FlutterViewController& operator=(const FlutterViewController&) = delete;

  // Never null.
  FlutterEngine* GetEngine() { return engine_.get(); }
  // Null when the engine refused the controller.
  FlutterView* GetView() { return view_.get(); }

  void ForceRedraw();

  // Offers a top-level window message to the engine; the result when the
  // engine consumed it, else nothing.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message,
                                                  WPARAM wparam, LPARAM lparam);

 private:
  FlutterDesktopViewControllerRef controller_ = nullptr;
  std::shared_ptr<FlutterEngine> engine_;
  std::unique_ptr<FlutterView> view_;
};

}  // namespace flutter

#endif  // FLUTTER_FLUTTER_VIEW_CONTROLLER_H_

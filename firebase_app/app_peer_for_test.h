#ifndef FIREBASE_APP_APP_PEER_FOR_TEST_H_
#define FIREBASE_APP_APP_PEER_FOR_TEST_H_

#include <memory>

#include "firebase_app/app.h"
#include "firebase_app/heartbeat/heartbeat_controller.h"

namespace firebase {

// For tests and benchmarks: reaches into an App.
class AppPeerForTest {
 public:
  // An App that is not in the registry, as App::Create makes it before it
  // enters it.
  static std::unique_ptr<App> NewUnregistered(const char* name,
                                              const AppOptions& options) {
    return std::unique_ptr<App>(new App(name, options));
  }

  // Null until the App is in the registry.
  static heartbeat::HeartbeatController* heartbeat_controller(const App& app) {
    MutexLock lock(AppRegistryLock());
    return app.heartbeat_controller_.get();
  }
};

}  // namespace firebase

#endif  // FIREBASE_APP_APP_PEER_FOR_TEST_H_

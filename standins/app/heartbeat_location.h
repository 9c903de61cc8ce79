#ifndef STANDINS_APP_HEARTBEAT_LOCATION_H_
#define STANDINS_APP_HEARTBEAT_LOCATION_H_

// Where the host keeps an app's heartbeat file, worked out on the
// application side so that it can tell the user (and a test can look):
// the folder "firebase-heartbeat" in the user's local application data
// folder, and in it "heartbeats-" followed by the app's heartbeat
// identifier (a full stop and the app name, for apps created through the
// host API) without the characters / \ ? % * : | " < > . , ; =.
// Platform-neutral.

#include <string>

namespace corvane_app {

extern const char kHeartbeatFolderName[];

// The file name (no folder) for the app named `app_name`.
std::string HeartbeatFileName(const std::string& app_name);

}  // namespace corvane_app

#endif  // STANDINS_APP_HEARTBEAT_LOCATION_H_

/*
 * Derives an app's heartbeat file name from its app name: "a.b" gives "heartbeats-ab".
 */
#include "standins/app/heartbeat_location.h"

#include <cstring>

namespace corvane_app {

const char kHeartbeatFolderName[] = "firebase-heartbeat";

std::string HeartbeatFileName(const std::string& app_name) {
  static const char kRemoved[] = "/\\?%*:|\"<>.,;=";
  std::string identifier = "." + app_name;
  std::string name = "heartbeats-";
  for (char c : identifier) {
    // strchr also finds the terminating null, so without the first test null characters would be
    // dropped.
    if (c == '\0' || std::strchr(kRemoved, c) == nullptr) name += c;
  }
  return name;
}

}  // namespace corvane_app

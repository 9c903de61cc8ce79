#ifndef STANDINS_APP_UPDATE_FLOW_H_
#define STANDINS_APP_UPDATE_FLOW_H_

// The application stand-in's side of the update host API
// (dev.corvane.host.UpdateHostApi.*), driven by its --update lever:
// lastResult first, then check, download and install in turn, as far as
// the lever says, each answer reported as one line:
//
//   update last result: installed 1.0.16.0 | failed 1.0.16.0 (<message>) | none
//   update available: 1.0.16.0  |  update: none
//   update downloaded: 1.0.16.0
//   update installing (restart) | update installing
//   update <operation> failed: <code>: <message>
//
// The summary shows "update available: <version>" once a check found one.
// Platform-neutral.

#include <functional>
#include <string>
#include <vector>

#include "standins/app/host_api_client.h"

namespace corvane_app {

enum class UpdateStep {
  kNone,
  kCheck,
  kDownload,
  kInstall,         // without a restart
  kInstallRestart,  // with one
};

// "check", "download", "install", "install-restart"; false for anything else.
bool ParseUpdateStep(const std::string& text, UpdateStep* step);

class UpdateFlow {
 public:
  UpdateFlow(SendFunction send, PrintFunction print, UpdateStep last_step,
             std::function<void()> on_progress);

  void Start();
  bool finished() const { return finished_; }
  // The summary's lines.
  const std::vector<std::string>& summary() const { return summary_; }

 private:
  void Send(const char* operation, std::vector<uint8_t> request,
            std::function<void(const struct WireValue& value)> on_value);
  void Finish();

  SendFunction send_;
  PrintFunction print_;
  UpdateStep last_step_;
  std::function<void()> on_progress_;
  bool finished_ = false;
  std::vector<std::string> summary_;
};

}  // namespace corvane_app

#endif  // STANDINS_APP_UPDATE_FLOW_H_

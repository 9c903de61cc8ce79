#ifndef SHELL_LAUNCH_HOST_H_
#define SHELL_LAUNCH_HOST_H_

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flutter/binary_messenger.h"
#include "shell/hand_over.h"
#include "shell/launch_api.h"

// The host's side of the launch API for the application window: answers
// initialArguments with the arguments of the start that made this copy,
// once (later calls get an empty list), and passes each hand-over of a
// later start that the window receives to the application through
// onArguments, after bringing the window to the front.
//
// Hand-overs that arrive before the application first asked for its
// arguments wait (the newest kMaxWaiting of them) and follow that answer,
// so that none is sent before the application listens. A hand-over that
// is not taken (hand_over.h) is dropped with a log line. Main thread only.
class LaunchHost : public corvane_launch::LaunchHostApi {
 public:
  static constexpr size_t kMaxWaiting = 32;

  // `initial_arguments` in UTF-8. `key` (copied; null: then no hand-over is
  // taken) is what hand-overs must carry.
  LaunchHost(std::vector<std::string> initial_arguments,
             const HandOverKey* key);
  ~LaunchHost() override;

  // Serves the API on `messenger` (not owned) until Detach.
  void Attach(flutter::BinaryMessenger* messenger);
  void Detach();

  // Handles a WM_COPYDATA sent to `window`: TRUE when the hand-over was
  // taken, FALSE when it was dropped.
  LRESULT OnCopyData(HWND window, const COPYDATASTRUCT* data);

  void InitialArguments(
      std::function<
          void(corvane_launch::ErrorOr<flutter::EncodableValueList> reply)>
          result) override;

 private:
  void Deliver(const std::vector<std::string>& arguments);

  std::vector<std::string> initial_arguments_;
  bool initial_arguments_given_ = false;
  std::optional<HandOverKey> key_;
  flutter::BinaryMessenger* messenger_ = nullptr;
  std::unique_ptr<corvane_launch::LaunchFlutterApi> flutter_api_;
  std::deque<std::vector<std::string>> waiting_;
};

#endif  // SHELL_LAUNCH_HOST_H_

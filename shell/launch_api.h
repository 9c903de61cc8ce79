#ifndef SHELL_LAUNCH_API_H_
#define SHELL_LAUNCH_API_H_

// The host API through which the application hears how it was started, in
// the style of the Firebase host API (basic message channels, the standard
// codec; firebase_core_bridge/host_api.h):
//
//   LaunchHostApi::InstallHandlers(messenger, &launch_host);
//   LaunchFlutterApi flutter_api(messenger);
//   flutter_api.OnArguments(arguments, on_success, on_error);
//
// "dev.corvane.host.LaunchHostApi.initialArguments" (the application asks;
// the request is not looked at): [list of strings] on success,
// [text, "Error", null] when a standard error was raised while answering.
// "dev.corvane.host.LaunchFlutterApi.onArguments" (the host tells): the
// message [list of strings]; the application answers [] on success or
// [code, message, details]. With a non-empty suffix each name gets "." and
// the suffix. Main thread only, like the messenger.

#include <functional>
#include <string>
#include <vector>

#include "firebase_core_bridge/messages.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"

namespace corvane_launch {

using firebase_core_windows::ErrorOr;
using firebase_core_windows::FlutterError;

class LaunchHostApi {
 public:
  virtual ~LaunchHostApi() = default;

  LaunchHostApi(const LaunchHostApi&) = delete;
  LaunchHostApi& operator=(const LaunchHostApi&) = delete;

  // The arguments of the start that made this copy. `result` may be called
  // at once or later, once.
  virtual void InitialArguments(
      std::function<void(ErrorOr<flutter::EncodableValueList> reply)>
          result) = 0;

  // The standard codec.
  static const flutter::StandardMessageCodec& GetCodec();

  // Sets the handlers of this API's channels on `messenger`, which delegate
  // to `api` (not owned; it must outlive the handlers); a null `api`
  // removes them.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              LaunchHostApi* api,
                              const std::string& message_channel_suffix = "");

 protected:
  LaunchHostApi() = default;
};

class LaunchFlutterApi {
 public:
  // `messenger` is not owned and must outlive the object.
  explicit LaunchFlutterApi(flutter::BinaryMessenger* messenger,
                            const std::string& message_channel_suffix = "");

  // Sends `arguments` (strings) to the application. Exactly one of the
  // callbacks runs when it answers: `on_error` with its error, or with
  // "channel-error" when the answer is empty or not a list. Neither runs
  // when the engine refuses the message (no one listens).
  void OnArguments(const flutter::EncodableValueList& arguments,
                   std::function<void()> on_success,
                   std::function<void(const FlutterError& error)> on_error);

  static const flutter::StandardMessageCodec& GetCodec();

 private:
  flutter::BinaryMessenger* messenger_;
  std::string channel_;
};

}  // namespace corvane_launch

#endif  // SHELL_LAUNCH_API_H_

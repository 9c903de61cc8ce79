#ifndef FIREBASE_CORE_BRIDGE_HOST_API_H_
#define FIREBASE_CORE_BRIDGE_HOST_API_H_

// The two host APIs through which the Dart side calls the Firebase core
// bridge, and the handlers that serve their channels:
//
//   FirebaseCoreHostApi::InstallHandlers(registrar->GetMessenger(), plugin);
//   FirebaseAppHostApi::InstallHandlers(registrar->GetMessenger(), plugin);
//
// The channels are those of host_api_channels.h ("dev.flutter.pigeon.
// firebase_core_platform_interface.FirebaseCoreHostApi.initializeApp" and so
// on) and, with a non-empty suffix, "." and the suffix. Every channel uses
// HostApiCodec().
//
// Requests: InitializeApp takes the list [app name, CoreFirebaseOptions];
// the two setters take [app name, enabled]; Delete takes [app name];
// InitializeCore and OptionsFromResource ignore the request, whatever its
// bytes. Replies: [result] on success (null for the app operations),
// [code, message, details] for a FlutterError of the operation, and
// [text, "Error", null] for a failure of the request itself: a null
// argument ("app_name_arg unexpectedly null.",
// "initialize_app_request_arg unexpectedly null.",
// "enabled_arg unexpectedly null."), a request that is not a list or an
// argument of the wrong kind ("bad variant access"), an options argument of
// another class ("Bad any_cast"), a missing argument ("invalid vector
// subscript"), a request that cannot be decoded (the decoding error's text)
// and any other standard error raised while handling (its text).
//
// Every message is answered exactly once: by the operation's result
// callable or, when a standard error comes first, by the error reply.

#include <functional>
#include <optional>
#include <string>

#include "firebase_core_bridge/host_api_channels.h"

#include "firebase_core_bridge/messages.h"
#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"

namespace firebase_core_windows {

// Builds [text, "Error", null], the reply to a failed request.
flutter::EncodableValue MakeErrorReply(const std::string& text);
// Builds [code, message, details], the reply to a FlutterError.
flutter::EncodableValue MakeErrorReply(const FlutterError& error);

// The core operations. Each result callable may be called at once or later,
// from any thread, at most once; the call sends the reply.
class FirebaseCoreHostApi {
 public:
  virtual ~FirebaseCoreHostApi() = default;

  FirebaseCoreHostApi(const FirebaseCoreHostApi&) = delete;
  FirebaseCoreHostApi& operator=(const FirebaseCoreHostApi&) = delete;

  virtual void InitializeApp(
      const std::string& app_name,
      const CoreFirebaseOptions& initialize_app_request,
      std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) = 0;
  virtual void InitializeCore(
      std::function<void(ErrorOr<flutter::EncodableValueList> reply)>
          result) = 0;
  virtual void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions> reply)> result) = 0;

  // The codec of the channels: HostApiCodec().
  static const flutter::StandardMessageCodec& GetCodec();

  // Sets the handlers of this API's channels on |messenger|, which delegate
  // to |api| (not owned; it must outlive the handlers); a null |api| removes
  // the handlers instead.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseCoreHostApi* api,
                              const std::string& message_channel_suffix = "");

  static flutter::EncodableValue MakeErrorReply(const std::string& text) {
    return firebase_core_windows::MakeErrorReply(text);
  }
  static flutter::EncodableValue MakeErrorReply(const FlutterError& error) {
    return firebase_core_windows::MakeErrorReply(error);
  }

 protected:
  FirebaseCoreHostApi() = default;
};

// The per-app operations. A result callable given no error answers success.
// Same calling rules as above.
class FirebaseAppHostApi {
 public:
  virtual ~FirebaseAppHostApi() = default;

  FirebaseAppHostApi(const FirebaseAppHostApi&) = delete;
  FirebaseAppHostApi& operator=(const FirebaseAppHostApi&) = delete;

  virtual void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError> reply)> result) = 0;
  virtual void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError> reply)> result) = 0;
  virtual void Delete(
      const std::string& app_name,
      std::function<void(std::optional<FlutterError> reply)> result) = 0;

  // The codec of the channels: HostApiCodec().
  static const flutter::StandardMessageCodec& GetCodec();

  // As FirebaseCoreHostApi::InstallHandlers, for this API's channels.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              FirebaseAppHostApi* api,
                              const std::string& message_channel_suffix = "");

  static flutter::EncodableValue MakeErrorReply(const std::string& text) {
    return firebase_core_windows::MakeErrorReply(text);
  }
  static flutter::EncodableValue MakeErrorReply(const FlutterError& error) {
    return firebase_core_windows::MakeErrorReply(error);
  }

 protected:
  FirebaseAppHostApi() = default;
};

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_HOST_API_H_

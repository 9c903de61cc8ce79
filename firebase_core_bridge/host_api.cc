#include "firebase_core_bridge/host_api.h"

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "firebase_core_bridge/host_api_codec.h"
#include "flutter/value_channel.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;

std::string ChannelName(const char* channel, const std::string& suffix) {
  std::string name = channel;
  if (!suffix.empty()) name += "." + suffix;
  return name;
}

// The answer to one request. The operation's result callable and the error
// guard share it, so that whichever comes first answers and the other finds
// the answer sent.
class OnceReply {
 public:
  explicit OnceReply(flutter::ValueReply reply) : reply_(std::move(reply)) {}

  // Sends |answer| unless an answer was sent already. An error raised while
  // sending leaves the request unanswered, so the guard can still answer it.
  void Send(const EncodableValue& answer) {
    int idle = kIdle;
    if (!state_.compare_exchange_strong(idle, kSending)) return;
    try {
      reply_(answer);
    } catch (...) {
      state_ = kIdle;
      throw;
    }
    state_ = kSent;
  }

 private:
  enum State { kIdle, kSending, kSent };

  flutter::ValueReply reply_;
  std::atomic<int> state_{kIdle};
};

using SharedReply = std::shared_ptr<OnceReply>;

// Runs |body|; a standard error it raises is answered with its text.
template <typename Body>
void RunGuarded(const SharedReply& reply, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    reply->Send(MakeErrorReply(error.what()));
  }
}

// Handles one decoded request inside the guard, answering through |reply|.
using RequestHandler = std::function<void(const EncodableValue& request,
                                          const SharedReply& reply)>;

// What the channel does with a request it cannot decode.
enum class UndecodableRequest {
  kAnswerError,  // the request's arguments are needed: answer the error
  kRunAnyway,    // the request is not looked at: run the operation
};

void SetChannel(flutter::BinaryMessenger* messenger, const std::string& name,
                RequestHandler handler, UndecodableRequest undecodable) {
  flutter::ValueChannel channel(messenger, name, &HostApiCodec());
  if (!handler) {
    channel.SetValueHandler(nullptr);
    return;
  }
  flutter::ValueHandler value_handler = [handler = std::move(handler)](
                                            const EncodableValue& request,
                                            flutter::ValueReply value_reply) {
    auto reply = std::make_shared<OnceReply>(std::move(value_reply));
    RunGuarded(reply, [&] { handler(request, reply); });
  };
  flutter::DecodeErrorHandler decode_error_handler;
  if (undecodable == UndecodableRequest::kRunAnyway) {
    decode_error_handler = [value_handler](const std::string&,
                                           flutter::ValueReply value_reply) {
      value_handler(EncodableValue(), std::move(value_reply));
    };
  } else {
    decode_error_handler = [](const std::string& text,
                              flutter::ValueReply value_reply) {
      std::make_shared<OnceReply>(std::move(value_reply))
          ->Send(MakeErrorReply(text));
    };
  }
  channel.SetValueHandler(std::move(value_handler),
                          std::move(decode_error_handler));
}

// Argument |index| of a request list. The texts of the errors raised here
// reach the Dart side, so they are ours rather than the library's.
const EncodableValue& Argument(const EncodableValue& request, size_t index) {
  const EncodableValueList& arguments = request.Get<EncodableValueList>();
  if (index >= arguments.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  return arguments[index];
}

// A result callable for an operation that yields a T: the reply is [T as
// encoded by |wrap|] or the error's list.
template <typename T, typename Wrap>
std::function<void(ErrorOr<T>)> ValueResult(const SharedReply& reply,
                                            Wrap wrap) {
  return [reply, wrap](ErrorOr<T> result) {
    RunGuarded(reply, [&] {
      if (result.has_error()) {
        reply->Send(MakeErrorReply(result.error()));
        return;
      }
      reply->Send(EncodableValue(EncodableValueList{wrap(result.value())}));
    });
  };
}

// A result callable for an operation that yields nothing: [null] or the
// error's list.
std::function<void(std::optional<FlutterError>)> VoidResult(
    const SharedReply& reply) {
  return [reply](std::optional<FlutterError> error) {
    RunGuarded(reply, [&] {
      if (error) {
        reply->Send(MakeErrorReply(*error));
        return;
      }
      reply->Send(EncodableValue(EncodableValueList{EncodableValue()}));
    });
  };
}

template <typename T>
EncodableValue AsCustom(const T& object) {
  return EncodableValue(CustomValue(object));
}

EncodableValue AsList(const EncodableValueList& list) {
  return EncodableValue(list);
}

// The app name, argument 0; false (after answering) when it is null.
bool ReadAppName(const EncodableValue& request, const SharedReply& reply,
                 const std::string** app_name) {
  const EncodableValue& argument = Argument(request, 0);
  if (argument.IsNull()) {
    reply->Send(MakeErrorReply("app_name_arg unexpectedly null."));
    return false;
  }
  *app_name = &argument.Get<std::string>();
  return true;
}

// The enabled flag, argument 1; false (after answering) when it is null.
bool ReadEnabled(const EncodableValue& request, const SharedReply& reply,
                 bool* enabled) {
  const EncodableValue& argument = Argument(request, 1);
  if (argument.IsNull()) {
    reply->Send(MakeErrorReply("enabled_arg unexpectedly null."));
    return false;
  }
  *enabled = argument.Get<bool>();
  return true;
}

using SetFlag = void (FirebaseAppHostApi::*)(
    const std::string&, bool, std::function<void(std::optional<FlutterError>)>);

RequestHandler SetFlagHandler(FirebaseAppHostApi* api, SetFlag operation) {
  return [api, operation](const EncodableValue& request,
                          const SharedReply& reply) {
    const std::string* app_name = nullptr;
    if (!ReadAppName(request, reply, &app_name)) return;
    bool enabled = false;
    if (!ReadEnabled(request, reply, &enabled)) return;
    (api->*operation)(*app_name, enabled, VoidResult(reply));
  };
}

}  // namespace

EncodableValue MakeErrorReply(const std::string& text) {
  return EncodableValue(EncodableValueList{
      EncodableValue(text), EncodableValue("Error"), EncodableValue()});
}

EncodableValue MakeErrorReply(const FlutterError& error) {
  return EncodableValue(EncodableValueList{EncodableValue(error.code()),
                                           EncodableValue(error.message()),
                                           error.details()});
}

const flutter::StandardMessageCodec& FirebaseCoreHostApi::GetCodec() {
  return HostApiCodec();
}

void FirebaseCoreHostApi::InstallHandlers(
    flutter::BinaryMessenger* messenger, FirebaseCoreHostApi* api,
    const std::string& message_channel_suffix) {
  const std::string& suffix = message_channel_suffix;
  RequestHandler initialize_app, initialize_core, options_from_resource;
  if (api != nullptr) {
    initialize_app = [api](const EncodableValue& request,
                           const SharedReply& reply) {
      const std::string* app_name = nullptr;
      if (!ReadAppName(request, reply, &app_name)) return;
      const EncodableValue& argument = Argument(request, 1);
      if (argument.IsNull()) {
        reply->Send(
            MakeErrorReply("initialize_app_request_arg unexpectedly null."));
        return;
      }
      const CoreFirebaseOptions& options =
          argument.Get<CustomValue>().Get<CoreFirebaseOptions>();
      api->InitializeApp(*app_name, options,
                         ValueResult<CoreInitializeResponse>(
                             reply, &AsCustom<CoreInitializeResponse>));
    };
    initialize_core = [api](const EncodableValue&, const SharedReply& reply) {
      api->InitializeCore(ValueResult<EncodableValueList>(reply, &AsList));
    };
    options_from_resource = [api](const EncodableValue&,
                                  const SharedReply& reply) {
      api->OptionsFromResource(ValueResult<CoreFirebaseOptions>(
          reply, &AsCustom<CoreFirebaseOptions>));
    };
  }
  SetChannel(messenger, ChannelName(kInitializeAppChannel, suffix),
             std::move(initialize_app), UndecodableRequest::kAnswerError);
  SetChannel(messenger, ChannelName(kInitializeCoreChannel, suffix),
             std::move(initialize_core), UndecodableRequest::kRunAnyway);
  SetChannel(messenger, ChannelName(kOptionsFromResourceChannel, suffix),
             std::move(options_from_resource), UndecodableRequest::kRunAnyway);
}

const flutter::StandardMessageCodec& FirebaseAppHostApi::GetCodec() {
  return HostApiCodec();
}

void FirebaseAppHostApi::InstallHandlers(
    flutter::BinaryMessenger* messenger, FirebaseAppHostApi* api,
    const std::string& message_channel_suffix) {
  const std::string& suffix = message_channel_suffix;
  RequestHandler set_data_collection, set_resource_management, remove;
  if (api != nullptr) {
    set_data_collection = SetFlagHandler(
        api, &FirebaseAppHostApi::SetAutomaticDataCollectionEnabled);
    set_resource_management = SetFlagHandler(
        api, &FirebaseAppHostApi::SetAutomaticResourceManagementEnabled);
    remove = [api](const EncodableValue& request, const SharedReply& reply) {
      const std::string* app_name = nullptr;
      if (!ReadAppName(request, reply, &app_name)) return;
      api->Delete(*app_name, VoidResult(reply));
    };
  }
  SetChannel(messenger,
             ChannelName(kSetAutomaticDataCollectionEnabledChannel, suffix),
             std::move(set_data_collection), UndecodableRequest::kAnswerError);
  SetChannel(messenger,
             ChannelName(kSetAutomaticResourceManagementEnabledChannel, suffix),
             std::move(set_resource_management),
             UndecodableRequest::kAnswerError);
  SetChannel(messenger, ChannelName(kDeleteChannel, suffix), std::move(remove),
             UndecodableRequest::kAnswerError);
}

}  // namespace firebase_core_windows

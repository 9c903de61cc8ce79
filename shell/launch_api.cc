#include "shell/launch_api.h"

#include <exception>
#include <memory>
#include <utility>

#include "flutter/value_channel.h"

namespace corvane_launch {
namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;

constexpr char kHostApiChannel[] =
    "dev.corvane.host.LaunchHostApi.initialArguments";
constexpr char kFlutterApiChannel[] =
    "dev.corvane.host.LaunchFlutterApi.onArguments";

std::string WithSuffix(const char* name, const std::string& suffix) {
  return suffix.empty() ? std::string(name) : std::string(name) + "." + suffix;
}

EncodableValue ErrorReply(const std::string& text) {
  return EncodableValue(EncodableValueList{
      EncodableValue(text), EncodableValue("Error"), EncodableValue()});
}

EncodableValue ErrorReply(const FlutterError& error) {
  return EncodableValue(EncodableValueList{EncodableValue(error.code()),
                                           EncodableValue(error.message()),
                                           error.details()});
}

FlutterError ChannelError(const std::string& channel) {
  return FlutterError(
      "channel-error",
      "Unable to establish connection on channel: '" + channel + "'.");
}

}  // namespace

const flutter::StandardMessageCodec& LaunchHostApi::GetCodec() {
  return flutter::StandardMessageCodec::ForSerializer();
}

void LaunchHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                    LaunchHostApi* api,
                                    const std::string& message_channel_suffix) {
  flutter::ValueChannel channel(
      messenger, WithSuffix(kHostApiChannel, message_channel_suffix),
      &GetCodec());
  if (api == nullptr) {
    channel.SetValueHandler(nullptr);
    return;
  }
  // The request is not looked at, so one that cannot be decoded is answered
  // like any other.
  flutter::ValueHandler handler = [api](const EncodableValue&,
                                        flutter::ValueReply reply) {
    auto answered = std::make_shared<bool>(false);
    try {
      api->InitialArguments(
          [reply, answered](ErrorOr<EncodableValueList> result) {
            if (*answered) return;
            *answered = true;
            if (result.has_error()) {
              reply(ErrorReply(result.error()));
            } else {
              reply(EncodableValue(
                  EncodableValueList{EncodableValue(result.value())}));
            }
          });
    } catch (const std::exception& error) {
      if (!*answered) {
        *answered = true;
        reply(ErrorReply(error.what()));
      }
    }
  };
  flutter::DecodeErrorHandler decode_error_handler =
      [handler](const std::string&, flutter::ValueReply reply) {
        handler(EncodableValue(), std::move(reply));
      };
  channel.SetValueHandler(std::move(handler), std::move(decode_error_handler));
}

LaunchFlutterApi::LaunchFlutterApi(flutter::BinaryMessenger* messenger,
                                   const std::string& message_channel_suffix)
    : messenger_(messenger),
      channel_(WithSuffix(kFlutterApiChannel, message_channel_suffix)) {}

const flutter::StandardMessageCodec& LaunchFlutterApi::GetCodec() {
  return flutter::StandardMessageCodec::ForSerializer();
}

void LaunchFlutterApi::OnArguments(
    const EncodableValueList& arguments, std::function<void()> on_success,
    std::function<void(const FlutterError& error)> on_error) {
  std::unique_ptr<std::vector<uint8_t>> message = GetCodec().Encode(
      EncodableValue(EncodableValueList{EncodableValue(arguments)}));
  std::string channel = channel_;
  messenger_->Send(
      channel, message->data(), message->size(),
      [channel, on_success = std::move(on_success),
       on_error = std::move(on_error)](const uint8_t* reply, size_t size) {
        if (reply == nullptr || size == 0) {
          on_error(ChannelError(channel));
          return;
        }
        std::unique_ptr<EncodableValue> decoded;
        try {
          decoded = GetCodec().Decode(reply, size);
        } catch (const std::exception&) {
          on_error(ChannelError(channel));
          return;
        }
        const auto* list = decoded->GetIf<EncodableValueList>();
        if (list == nullptr) {
          on_error(ChannelError(channel));
          return;
        }
        if (list->size() > 1) {
          const auto* code = (*list)[0].GetIf<std::string>();
          const auto* text = (*list)[1].GetIf<std::string>();
          on_error(FlutterError(
              code ? *code : std::string(), text ? *text : std::string(),
              list->size() > 2 ? (*list)[2] : EncodableValue()));
          return;
        }
        on_success();
      });
}

}  // namespace corvane_launch

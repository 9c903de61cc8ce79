/*
 * Connects the four update operations to message channels and puts their outcomes into the lists
 * the application expects. SetChannel wraps each handler so that a message arrives with a shared
 * OnceReply. The handler calls the API with a callable built by Result, which encodes the outcome
 * and sends it through that OnceReply. The callable keeps the reply alive after the handler
 * returns, so an operation may answer later and from another thread. The guard for exceptions
 * holds the same OnceReply, and the first answer wins.
 */
#include "updates/update_host_api.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "flutter/standard_message_codec.h"
#include "flutter/value_channel.h"

namespace corvane_update {
namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

constexpr char kChannelPrefix[] = "dev.corvane.host.UpdateHostApi.";

// Answers once, whichever of the operation and the error guard comes first.
class OnceReply {
 public:
  explicit OnceReply(flutter::ValueReply reply) : reply_(std::move(reply)) {}
  void Send(const EncodableValue& answer) {
    // The exchange sets the flag and reads its old value in one atomic step, so of two threads
    // answering together just one gets through. Later answers are dropped silently.
    if (sent_.exchange(true)) return;
    reply_(answer);
  }

 private:
  flutter::ValueReply reply_;
  std::atomic<bool> sent_{false};
};
using SharedReply = std::shared_ptr<OnceReply>;

EncodableValue ErrorReply(const std::string& code, const std::string& message,
                          const EncodableValue& details = EncodableValue()) {
  return EncodableValue(EncodableValueList{EncodableValue(code),
                                           EncodableValue(message), details});
}

// The text takes the place of the code, giving [text, "Error", null].
EncodableValue RequestErrorReply(const std::string& text) {
  return ErrorReply(text, "Error");
}

// T may itself be an optional. An unset outer value is a failure, while a set value that holds an
// empty optional is a success and is answered [null].
template <typename T, typename Wrap>
std::function<void(UpdateReply<T>)> Result(const SharedReply& reply,
                                           Wrap wrap) {
  return [reply, wrap](UpdateReply<T> result) {
    // An error wins over a value if both are set. With neither, the application still gets an
    // answer, "no result", and is not left waiting.
    if (result.error || !result.value) {
      UpdateError error = result.error
                              ? *result.error
                              : UpdateError{"update-check-failed", "no result"};
      reply->Send(ErrorReply(error.code, error.message));
      return;
    }
    // A success is a list of one element and a failure a list of three, so the length tells them
    // apart.
    reply->Send(EncodableValue(EncodableValueList{wrap(*result.value)}));
  };
}

EncodableValue WrapOffer(const std::optional<UpdateOfferInfo>& offer) {
  if (!offer) return EncodableValue();
  return EncodableValue(EncodableValueMap{
      {EncodableValue("version"), EncodableValue(offer->version)},
      {EncodableValue("releaseNotesLink"),
       EncodableValue(offer->release_notes_link)},
  });
}

EncodableValue WrapResult(const std::optional<InstallResultInfo>& result) {
  if (!result) return EncodableValue();
  return EncodableValue(EncodableValueMap{
      {EncodableValue("kind"), EncodableValue(result->kind)},
      {EncodableValue("version"), EncodableValue(result->version)},
      {EncodableValue("message"), EncodableValue(result->message)},
  });
}

using Handler =
    std::function<void(const EncodableValue& request, const SharedReply&)>;

void SetChannel(flutter::BinaryMessenger* messenger, const char* operation,
                Handler handler) {
  flutter::ValueChannel channel(
      messenger, std::string(kChannelPrefix) + operation,
      &flutter::StandardMessageCodec::ForSerializer());
  // An empty handler unregisters the channel. This has to come before the wrapper below, which
  // would always count as a handler.
  if (!handler) {
    channel.SetValueHandler(nullptr);
    return;
  }
  channel.SetValueHandler(
      [handler](const EncodableValue& request, flutter::ValueReply reply) {
        // Shared, because the operation's callable may outlive this call and std::function needs
        // what it holds to be copyable.
        auto once = std::make_shared<OnceReply>(std::move(reply));
        try {
          handler(request, once);
        } catch (const std::exception& error) {
          // If the operation answered before it threw, this answer goes nowhere.
          once->Send(RequestErrorReply(error.what()));
        }
      },
      [](const std::string& text, flutter::ValueReply reply) {
        // No request reaches this callback, only a text, so the operation does not run and the
        // reply needs no sharing.
        OnceReply(std::move(reply)).Send(RequestErrorReply(text));
      });
}

}  // namespace

void UpdateHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                    UpdateHostApi* api) {
  // These stay empty for a null api, which makes the SetChannel calls below remove the channels.
  Handler check, download, install, last_result;
  if (api != nullptr) {
    check = [api](const EncodableValue&, const SharedReply& reply) {
      api->Check(Result<std::optional<UpdateOfferInfo>>(reply, &WrapOffer));
    };
    download = [api](const EncodableValue&, const SharedReply& reply) {
      api->Download(Result<std::string>(reply, [](const std::string& version) {
        return EncodableValue(version);
      }));
    };
    install = [api](const EncodableValue& request, const SharedReply& reply) {
      const EncodableValueList* arguments = request.GetIf<EncodableValueList>();
      // The order matters: the list must exist and have an element before its type is looked at. A
      // null, [] or ["yes"] is refused here, before the API is called.
      if (arguments == nullptr || arguments->empty() ||
          !(*arguments)[0].Holds<bool>()) {
        reply->Send(RequestErrorReply("restart_arg unexpectedly null."));
        return;
      }
      // Success carries no information for the application, so the bool is dropped and [null] is
      // sent.
      api->Install((*arguments)[0].Get<bool>(),
                   Result<bool>(reply, [](bool) { return EncodableValue(); }));
    };
    last_result = [api](const EncodableValue&, const SharedReply& reply) {
      api->LastResult(
          Result<std::optional<InstallResultInfo>>(reply, &WrapResult));
    };
  }
  SetChannel(messenger, "check", std::move(check));
  SetChannel(messenger, "download", std::move(download));
  SetChannel(messenger, "install", std::move(install));
  SetChannel(messenger, "lastResult", std::move(last_result));
}

}  // namespace corvane_update

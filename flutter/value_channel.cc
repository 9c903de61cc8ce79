/*
 * Puts a handler of decoded values on top of the messenger's byte handler. The registered lambda
 * decodes each message, then passes the value on with a ValueReply that encodes the answer. It
 * captures copies of the codec pointer and the name, never the channel itself, which is what lets
 * the channel be destroyed first.
 */
#include "flutter/value_channel.h"

#include <exception>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace flutter {
namespace {

// Encodes the answer with |codec| and sends it through |reply|.
ValueReply MakeValueReply(ReplyCallback reply,
                          const MessageCodec<EncodableValue>* codec) {
  return [reply = std::move(reply), codec](const EncodableValue& answer) {
    std::unique_ptr<std::vector<uint8_t>> bytes = codec->Encode(answer);
    // Without encoded bytes the sender still gets an answer, an empty one.
    if (!bytes) {
      reply(nullptr, 0);
      return;
    }
    reply(bytes->data(), bytes->size());
  };
}

}  // namespace

void ValueChannel::SetValueHandler(
    ValueHandler handler, DecodeErrorHandler decode_error_handler) const {
  if (!handler) {
    messenger_->SetChannelHandler(name_, nullptr);
    return;
  }
  const MessageCodec<EncodableValue>* codec = codec_;
  std::string name = name_;
  messenger_->SetChannelHandler(
      name_,
      [handler = std::move(handler),
       decode_error_handler = std::move(decode_error_handler), codec,
       name](const uint8_t* message, size_t message_size, ReplyCallback reply) {
        std::unique_ptr<EncodableValue> value;
        try {
          value = codec->Decode(message, message_size);
        } catch (const std::exception& error) {
          // Left to escape, the error would leave the sender without an answer.
          if (decode_error_handler) {
            // This moves reply away, so the branch must return before the code below can use it.
            decode_error_handler(error.what(),
                                 MakeValueReply(std::move(reply), codec));
            return;
          }
        }
        // Null either because the codec returned null or because it threw a standard error and no
        // error handler was given.
        if (!value) {
          std::cerr << "Unable to decode message on channel " << name
                    << std::endl;
          reply(nullptr, 0);
          return;
        }
        handler(*value, MakeValueReply(std::move(reply), codec));
      });
}

}  // namespace flutter

#include "flutter/value_channel.h"

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace flutter {

void ValueChannel::SetValueHandler(ValueHandler handler) const {
  if (!handler) {
    messenger_->SetChannelHandler(name_, nullptr);
    return;
  }
  const MessageCodec<EncodableValue>* codec = codec_;
  std::string name = name_;
  messenger_->SetChannelHandler(name_, [handler = std::move(handler), codec,
                                        name](const uint8_t* message,
                                              size_t message_size,
                                              ReplyCallback reply) {
    std::unique_ptr<EncodableValue> value =
        codec->Decode(message, message_size);
    if (!value) {
      std::cerr << "Unable to decode message on channel " << name << std::endl;
      reply(nullptr, 0);
      return;
    }
    ValueReply value_reply = [reply = std::move(reply),
                              codec](const EncodableValue& answer) {
      std::unique_ptr<std::vector<uint8_t>> bytes = codec->Encode(answer);
      if (!bytes) {
        reply(nullptr, 0);
        return;
      }
      reply(bytes->data(), bytes->size());
    };
    handler(*value, std::move(value_reply));
  });
}

}  // namespace flutter

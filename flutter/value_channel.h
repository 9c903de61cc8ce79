#ifndef FLUTTER_VALUE_CHANNEL_H_
#define FLUTTER_VALUE_CHANNEL_H_

#include <functional>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/message_codec.h"

namespace flutter {

// The answer to one message: encodes the value with the channel's codec and
// sends it. May be copied and called later, from any thread the messenger's
// ReplyCallback accepts; call it at most once.
using ValueReply = std::function<void(const EncodableValue& reply)>;

// Handles one decoded message. The value lives until the handler returns; a
// handler that answers later copies what it needs.
using ValueHandler =
    std::function<void(const EncodableValue& message, ValueReply reply)>;

// Binds a channel name on a messenger to a codec, so native code receives
// and answers encodable values instead of bytes. A light object: the
// registration lives on in the messenger after the channel object is gone.
class ValueChannel {
 public:
  // |messenger| is not owned. |codec| is not owned and must outlive every
  // handler registered through this channel.
  ValueChannel(BinaryMessenger* messenger, const std::string& name,
               const MessageCodec<EncodableValue>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  // Installs |handler| under the channel's name, replacing an earlier one;
  // an empty handler removes the channel's handler. A message the codec
  // cannot turn into a value is answered empty, with "Unable to decode
  // message on channel <name>" on standard error.
  void SetValueHandler(ValueHandler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<EncodableValue>* codec_;
};

}  // namespace flutter

#endif  // FLUTTER_VALUE_CHANNEL_H_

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

// Handles one message whose decoding raised a standard error, given that
// error's text; it answers through |reply| like a ValueHandler.
using DecodeErrorHandler =
    std::function<void(const std::string& error_text, ValueReply reply)>;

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
  // message on channel <name>" on standard error. So is a message whose
  // decoding raises a standard error, unless |decode_error_handler| is
  // given: then that handler gets the message instead, so that every
  // message is answered once.
  void SetValueHandler(ValueHandler handler,
                       DecodeErrorHandler decode_error_handler = nullptr) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<EncodableValue>* codec_;
};

}  // namespace flutter

#endif  // FLUTTER_VALUE_CHANNEL_H_

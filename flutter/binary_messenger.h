#ifndef FLUTTER_BINARY_MESSENGER_H_
#define FLUTTER_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// An answer: (reply bytes, reply size). May be called from any thread.
using ReplyCallback =
    std::function<void(const uint8_t* reply, size_t reply_size)>;

// Handles one incoming message: (message bytes, message size, reply). The
// bytes are valid during the call only. Each message may be answered once,
// through |reply| or a callable it was moved into.
using ChannelHandler = std::function<void(
    const uint8_t* message, size_t message_size, ReplyCallback reply)>;

// Byte messages on named channels between native code and the application.
// Main thread only, except the reply callables.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends |message_size| bytes on |channel|. A non-empty |reply| is called
  // once with the answer, unless the engine refuses the message; then it is
  // destroyed without a call.
  virtual void Send(const std::string& channel, const uint8_t* message,
                    size_t message_size,
                    ReplyCallback reply = nullptr) const = 0;

  // Sets the handler for |channel|, replacing an earlier one; an empty
  // handler removes the channel's handler.
  virtual void SetChannelHandler(const std::string& channel,
                                 ChannelHandler handler) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_BINARY_MESSENGER_H_

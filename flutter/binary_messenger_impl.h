#ifndef FLUTTER_BINARY_MESSENGER_IMPL_H_
#define FLUTTER_BINARY_MESSENGER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/flutter_windows.h"

namespace flutter {

// BinaryMessenger over one engine messenger handle (not owned, never
// released by this object).
//
// The engine keeps the address of each channel's handler slot, so the slots
// live in a node-based map: an entry's address stays valid until that entry
// is erased, also when its handler is replaced. A handler may replace or
// remove its own channel's handler while it runs: the running one is kept
// alive until it returns, and the replacement takes the next message. A
// replaced or removed handler is destroyed after the table has been updated,
// so its destructor may set or remove handlers too (also its own channel's).
// Destroying this object destroys the handlers but does not clear the
// engine's callbacks; handlers set from their destructors then are dropped.
// Destroy it only once its engine delivers no more messages (the engine has
// shut down or destroyed the owning registrar).
class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef messenger);
  ~BinaryMessengerImpl() override;

  BinaryMessengerImpl(const BinaryMessengerImpl&) = delete;
  BinaryMessengerImpl& operator=(const BinaryMessengerImpl&) = delete;

  void Send(const std::string& channel, const uint8_t* message,
            size_t message_size, ReplyCallback reply = nullptr) const override;
  void SetChannelHandler(const std::string& channel,
                         ChannelHandler handler) override;

  // The engine's callback for every channel with a handler; |user_data| is
  // the address of the channel's HandlerSlot.
  static void ForwardIncomingMessage(FlutterDesktopMessengerRef messenger,
                                     const FlutterDesktopMessage* message,
                                     void* user_data);

  // The engine's callback for the answer to a Send with a reply; |user_data|
  // is the heap holder of the caller's ReplyCallback, destroyed here.
  static void DeliverReply(const uint8_t* reply, size_t reply_size,
                           void* user_data);

 private:
  // Shared so that a running handler outlives its own replacement.
  using HandlerSlot = std::shared_ptr<const ChannelHandler>;

  FlutterDesktopMessengerRef messenger_;
  std::map<std::string, HandlerSlot> handlers_;
  bool destroying_ = false;
};

}  // namespace flutter

#endif  // FLUTTER_BINARY_MESSENGER_IMPL_H_

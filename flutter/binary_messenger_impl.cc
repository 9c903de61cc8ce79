#include "flutter/binary_messenger_impl.h"

#include <iostream>
#include <memory>
#include <utility>

#include "flutter/engine_boundary.h"

namespace flutter {
namespace {

// Unlocks on every way out; nothing to unlock when the lock gave null.
class MessengerLock {
 public:
  explicit MessengerLock(FlutterDesktopMessengerRef messenger)
      : locked_(FlutterDesktopMessengerLock(messenger)) {}
  ~MessengerLock() {
    if (locked_) FlutterDesktopMessengerUnlock(locked_);
  }
  MessengerLock(const MessengerLock&) = delete;
  MessengerLock& operator=(const MessengerLock&) = delete;

 private:
  FlutterDesktopMessengerRef locked_;
};

// The one-shot answer of one incoming message. It holds a counted reference
// to the messenger handle, so it may outlive the messenger object and the
// engine: a late answer finds the messenger unavailable and is dropped.
// Copies do not share the used-up state.
ReplyCallback MakeReply(FlutterDesktopMessengerRef messenger,
                        const FlutterDesktopMessageResponseHandle* response) {
  std::shared_ptr<FlutterDesktopMessenger> reference(
      FlutterDesktopMessengerAddRef(messenger),
      &FlutterDesktopMessengerRelease);
  return [reference = std::move(reference), response](
             const uint8_t* reply, size_t reply_size) mutable {
    MessengerLock lock(reference.get());
    if (!FlutterDesktopMessengerIsAvailable(reference.get())) return;
    if (response == nullptr) {
      std::cerr << "Error: Response can be set only once. Ignoring "
                   "duplicate response."
                << std::endl;
      return;
    }
    FlutterDesktopMessengerSendResponse(reference.get(), response, reply,
                                        reply_size);
    response = nullptr;
  };
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef messenger)
    : messenger_(messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() = default;

void BinaryMessengerImpl::Send(const std::string& channel,
                               const uint8_t* message, size_t message_size,
                               ReplyCallback reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message,
                                message_size);
    return;
  }
  auto holder = std::make_unique<ReplyCallback>(std::move(reply));
  if (FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                           message_size, &DeliverReply,
                                           holder.get())) {
    // The engine owns the holder now and gives it back to DeliverReply.
    holder.release();
  }
}

void BinaryMessengerImpl::SetChannelHandler(const std::string& channel,
                                            ChannelHandler handler) {
  if (!handler) {
    handlers_.erase(channel);
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                       nullptr);
    return;
  }
  ChannelHandler& stored = handlers_[channel];
  stored = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                     &ForwardIncomingMessage, &stored);
}

void BinaryMessengerImpl::ForwardIncomingMessage(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data) {
  RunAtEngineBoundary("a channel handler", [&] {
    auto* handler = static_cast<ChannelHandler*>(user_data);
    ReplyCallback reply = MakeReply(messenger, message->response_handle);
    (*handler)(message->message, message->message_size, std::move(reply));
  });
}

void BinaryMessengerImpl::DeliverReply(const uint8_t* reply, size_t reply_size,
                                       void* user_data) {
  std::unique_ptr<ReplyCallback> holder(static_cast<ReplyCallback*>(user_data));
  RunAtEngineBoundary("a reply callback",
                      [&] { (*holder)(reply, reply_size); });
}

}  // namespace flutter

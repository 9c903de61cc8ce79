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

// What the copies of one reply callable share: a counted reference to the
// messenger handle, given back with the last copy, and the response handle,
// null once used. The handle is read and cleared under the messenger lock
// only, so copies called on different threads answer once between them.
struct ReplyState {
  ReplyState(FlutterDesktopMessengerRef messenger,
             const FlutterDesktopMessageResponseHandle* response)
      : messenger(FlutterDesktopMessengerAddRef(messenger)),
        response(response) {}
  ~ReplyState() { FlutterDesktopMessengerRelease(messenger); }
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;

  FlutterDesktopMessengerRef const messenger;
  const FlutterDesktopMessageResponseHandle* response;
};

// The one-shot answer of one incoming message. It may outlive the messenger
// object and the engine: a late answer finds the messenger unavailable and is
// dropped. Its copies share the used-up state: the engine frees a response
// handle once it is answered, so a second answer through any copy must never
// reach it.
ReplyCallback MakeReply(FlutterDesktopMessengerRef messenger,
                        const FlutterDesktopMessageResponseHandle* response) {
  auto state = std::make_shared<ReplyState>(messenger, response);
  return [state = std::move(state)](const uint8_t* reply, size_t reply_size) {
    MessengerLock lock(state->messenger);
    if (!FlutterDesktopMessengerIsAvailable(state->messenger)) return;
    if (state->response == nullptr) {
      std::cerr << "Error: Response can be set only once. Ignoring "
                   "duplicate response."
                << std::endl;
      return;
    }
    FlutterDesktopMessengerSendResponse(state->messenger, state->response,
                                        reply, reply_size);
    state->response = nullptr;
  };
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef messenger)
    : messenger_(messenger) {}

BinaryMessengerImpl::~BinaryMessengerImpl() {
  // The handlers go outside the table: a handler's destructor may remove its
  // own channel, which then finds an empty table and changes nothing.
  destroying_ = true;
  std::map<std::string, HandlerSlot> doomed;
  doomed.swap(handlers_);
  doomed.clear();
}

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
  // Dropped during this object's destruction, which leaves the engine's
  // callbacks as they are.
  if (destroying_) return;
  // The handler replaced or removed here is destroyed only once the table
  // and the engine's callback agree again: its destructor may itself change
  // this channel's handler.
  HandlerSlot replaced;
  if (!handler) {
    auto it = handlers_.find(channel);
    if (it != handlers_.end()) {
      replaced = std::move(it->second);
      handlers_.erase(it);
    }
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                       nullptr);
    return;
  }
  HandlerSlot& stored = handlers_[channel];
  replaced = std::exchange(
      stored, std::make_shared<const ChannelHandler>(std::move(handler)));
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                     &ForwardIncomingMessage, &stored);
}

void BinaryMessengerImpl::ForwardIncomingMessage(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
    void* user_data) {
  RunAtEngineBoundary("a channel handler", [&] {
    // A reference of our own: the handler may replace or remove itself, which
    // empties the slot while it runs.
    HandlerSlot handler = *static_cast<const HandlerSlot*>(user_data);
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

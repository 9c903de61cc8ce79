/*
 * Carries messages both ways between the host and the application, with one answer slot per
 * accepted message. A send copies the bytes, allocates a slot, records it in a set and posts the
 * delivery; the delivery looks up the receiver and hands it the slot. The answer removes the slot
 * from its set, frees it and posts the reply callback. Membership in the set is what makes a slot
 * valid, so a used one is recognised without being read. Detach() ends all of this by emptying the
 * tables under the same lock.
 */
#include "standins/engine/messenger.h"

#include <iostream>
#include <vector>

#include "standins/engine/test_settings.h"

namespace engine_standin {
namespace {

// Accepts null with size 0, for which pointer arithmetic is skipped. The copy lets the caller
// reuse its buffer as soon as the send or the answer returns.
std::vector<uint8_t> CopyBytes(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  return std::vector<uint8_t>(data, data + size);
}

// A real engine frees a response handle when it is answered and all of them
// at shutdown, so a second or late answer would use freed memory there. The
// stand-in survives it, but counts it and says so, for the suites to check.
void ReportMisusedResponse(const char* what) {
  ++Settings().misused_responses;
  std::cerr << "Stand-in engine: " << what << std::endl;
}

}  // namespace

Messenger::Messenger(std::shared_ptr<TaskQueue> tasks)
    : tasks_(std::move(tasks)) {}

Messenger::~Messenger() = default;

void Messenger::AddRef() { refs_.fetch_add(1); }

void Messenger::Release() {
  // fetch_sub returns the count before the subtraction. With two references left, the first call
  // sees 2 and does nothing, the second sees 1 and deletes.
  if (refs_.fetch_sub(1) == 1) delete this;
}

void Messenger::Lock() {
  mutex_.lock();
  // Changed only while mutex_ is owned, hence after locking here and before unlocking in Unlock().
  // The mutex is recursive, so the holder can still call the other methods, and nested locks count
  // up.
  ++external_lock_depth_;
}

void Messenger::Unlock() {
  --external_lock_depth_;
  mutex_.unlock();
}

// The result can be out of date once this returns, unless the caller holds Lock() around both the
// check and what depends on it.
bool Messenger::IsAvailable() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return available_;
}

void Messenger::SetHostCallback(const char* channel,
                                FlutterDesktopMessageCallback callback,
                                void* user_data) {
  if (channel == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!available_) return;
  // A null callback unregisters the channel, and a second registration replaces the first.
  if (callback == nullptr) {
    host_callbacks_.erase(channel);
  } else {
    host_callbacks_[channel] = {callback, user_data};
  }
}

bool Messenger::HasHostCallback(const char* channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return channel != nullptr && host_callbacks_.count(channel) != 0;
}

bool Messenger::SendToApp(const char* channel, const uint8_t* data, size_t size,
                          FlutterDesktopBinaryReply reply, void* user_data) {
  // Null data is fine for an empty message, but null with a size of 5, say, is refused. False
  // means that no slot was made, so the reply callback will not run.
  if (channel == nullptr || (data == nullptr && size != 0)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!available_ || app_handlers_.count(channel) == 0) return false;
  auto* response = new CorvaneAppResponse{reply, user_data};
  // The set owns the slot until RespondFromApp() or Detach() frees it.
  app_slots_.insert(response);
  std::string name(channel);
  std::vector<uint8_t> bytes = CopyBytes(data, size);
  tasks_->Post(
      [this, name, bytes, response] { DeliverToApp(name, bytes, response); });
  return true;
}

void Messenger::DeliverToApp(const std::string& channel,
                             const std::vector<uint8_t>& bytes,
                             CorvaneAppResponse* response) {
  std::pair<CorvaneAppMessageHandler, void*> handler{nullptr, nullptr};
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Detach() has already freed the slot, so response must not be touched here.
    if (!available_) return;
    auto it = app_handlers_.find(channel);
    if (it != app_handlers_.end()) handler = it->second;
  }
  if (handler.first == nullptr) {
    // The handler went away after the send was accepted: the sender still
    // gets its one answer.
    RespondFromApp(response, nullptr, 0);
    return;
  }
  // Called without the lock, so other threads can use the messenger while the handler runs.
  handler.first(channel.c_str(), bytes.data(), bytes.size(), response,
                handler.second);
}

void Messenger::RespondFromApp(CorvaneAppResponse* response,
                               const uint8_t* data, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The erase is the validity check: response is only compared by address until it is known to be
  // in the set. A second answer finds nothing and is dropped silently.
  if (!available_ || app_slots_.erase(response) == 0) return;
  FlutterDesktopBinaryReply reply = response->reply;
  void* user_data = response->user_data;
  delete response;
  if (reply == nullptr) return;
  std::vector<uint8_t> bytes = CopyBytes(data, size);
  // The task captures copies and not this object, so the slot can be freed now. An empty answer
  // reaches the callback as null with size 0.
  tasks_->Post([reply, user_data, bytes] {
    reply(bytes.empty() ? nullptr : bytes.data(), bytes.size(), user_data);
  });
}

void Messenger::SetAppHandler(const char* channel,
                              CorvaneAppMessageHandler handler,
                              void* user_data) {
  if (channel == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!available_) return;
  if (handler == nullptr) {
    app_handlers_.erase(channel);
  } else {
    app_handlers_[channel] = {handler, user_data};
  }
}

bool Messenger::SendToHost(const char* channel, const uint8_t* data,
                           size_t size, CorvaneAppReplyCallback reply,
                           void* user_data) {
  if (channel == nullptr || (data == nullptr && size != 0)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The host must have a callback at the time of the send; DeliverToHost() looks it up again, so a
  // callback replaced in between gets the message.
  if (!available_ || host_callbacks_.count(channel) == 0) return false;
  auto* handle = new FlutterDesktopMessageResponseHandle{reply, user_data};
  host_slots_.insert(handle);
  std::string name(channel);
  std::vector<uint8_t> bytes = CopyBytes(data, size);
  tasks_->Post(
      [this, name, bytes, handle] { DeliverToHost(name, bytes, handle); });
  return true;
}

void Messenger::DeliverToHost(const std::string& channel,
                              const std::vector<uint8_t>& bytes,
                              FlutterDesktopMessageResponseHandle* slot) {
  std::pair<FlutterDesktopMessageCallback, void*> callback{nullptr, nullptr};
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!available_) return;
    auto it = host_callbacks_.find(channel);
    if (it != host_callbacks_.end()) callback = it->second;
  }
  if (callback.first == nullptr) {
    SendResponse(slot, nullptr, 0);
    return;
  }
  // The message and the channel and bytes it points to last only for the callback, which has to
  // copy what it keeps. The response handle stays valid until it is answered or the engine shuts
  // down.
  FlutterDesktopMessage message = {};
  message.struct_size = sizeof(message);
  message.channel = channel.c_str();
  message.message = bytes.empty() ? nullptr : bytes.data();
  message.message_size = bytes.size();
  message.response_handle = slot;
  // The callback may shut the engine down; nothing of this object is used
  // after it.
  callback.first(handle(), &message, callback.second);
}

void Messenger::SendResponse(const FlutterDesktopMessageResponseHandle* handle,
                             const uint8_t* data, size_t size) {
  auto* slot = const_cast<FlutterDesktopMessageResponseHandle*>(handle);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Counted ahead of the checks below, so a refused answer given without the lock is counted as
  // well.
  if (external_lock_depth_ == 0) ++unlocked_responses_;
  if (!available_) {
    ReportMisusedResponse("a message was answered after the engine shut down.");
    return;
  }
  // The handle is looked up by address and read only if found, since a used one points to freed
  // memory.
  if (host_slots_.erase(slot) == 0) {
    ReportMisusedResponse("a response handle was answered twice.");
    return;
  }
  CorvaneAppReplyCallback reply = slot->reply;
  void* user_data = slot->user_data;
  delete slot;
  if (reply == nullptr) return;
  std::vector<uint8_t> bytes = CopyBytes(data, size);
  tasks_->Post([reply, user_data, bytes] {
    reply(bytes.empty() ? nullptr : bytes.data(), bytes.size(), user_data);
  });
}

// Counts from the moment a send is accepted, so messages still waiting for delivery are included.
int Messenger::unanswered_count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(host_slots_.size());
}

int Messenger::unlocked_response_count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return unlocked_responses_;
}

// The messenger stays available and host callbacks stay registered. Messages already accepted for
// the application get an empty answer from DeliverToApp().
void Messenger::ClearAppHandlers() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  app_handlers_.clear();
}

// Waits for a thread that holds Lock(). Posting after this would use a null tasks_, which is why
// each method that posts checks available_ first. The reference count is not changed here.
void Messenger::Detach() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  available_ = false;
  for (FlutterDesktopMessageResponseHandle* slot : host_slots_) delete slot;
  host_slots_.clear();
  for (CorvaneAppResponse* slot : app_slots_) delete slot;
  app_slots_.clear();
  host_callbacks_.clear();
  app_handlers_.clear();
  tasks_.reset();
}

}  // namespace engine_standin

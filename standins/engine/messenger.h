#ifndef STANDINS_ENGINE_MESSENGER_H_
#define STANDINS_ENGINE_MESSENGER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "flutter/flutter_windows.h"
#include "standins/engine/app_api.h"
#include "standins/engine/task_queue.h"

// The answer slot of one message the application sent to the host.
struct FlutterDesktopMessageResponseHandle {
  CorvaneAppReplyCallback reply;
  void* user_data;
};

// The answer slot of one message the host sent to the application.
struct CorvaneAppResponse {
  FlutterDesktopBinaryReply reply;
  void* user_data;
};

namespace engine_standin {

// One engine's channel table, shared by the engine's messenger handle and
// every registrar's (they are the same handle). It joins the host side (the
// engine's C interface) and the application side (app_api.h). Every delivery
// is posted to the engine's message loop, never made from inside a send.
//
// Lifetime: reference counted; the engine holds one reference until it shuts
// down. Detach() marks the messenger unavailable; from then on sends are
// refused, answers dropped and the handle stays valid for the references
// left. The recursive lock is the one FlutterDesktopMessengerLock takes:
// Detach() waits for it, so an answer given under it never races shutdown.
class Messenger {
 public:
  explicit Messenger(std::shared_ptr<TaskQueue> tasks);
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  static Messenger* FromHandle(FlutterDesktopMessengerRef handle) {
    return reinterpret_cast<Messenger*>(handle);
  }
  FlutterDesktopMessengerRef handle() {
    return reinterpret_cast<FlutterDesktopMessengerRef>(this);
  }

  void AddRef();
  void Release();  // Deletes the messenger with the last reference.
  int ref_count() const { return refs_.load(); }

  // FlutterDesktopMessengerLock / Unlock.
  void Lock();
  void Unlock();
  bool IsAvailable();

  // Host side.
  void SetHostCallback(const char* channel,
                       FlutterDesktopMessageCallback callback, void* user_data);
  bool HasHostCallback(const char* channel);
  bool SendToApp(const char* channel, const uint8_t* data, size_t size,
                 FlutterDesktopBinaryReply reply, void* user_data);
  void SendResponse(const FlutterDesktopMessageResponseHandle* handle,
                    const uint8_t* data, size_t size);
  int unanswered_count();
  // Answers given through SendResponse by a thread that did not hold the
  // lock of FlutterDesktopMessengerLock.
  int unlocked_response_count();

  // Application side.
  void SetAppHandler(const char* channel, CorvaneAppMessageHandler handler,
                     void* user_data);
  bool SendToHost(const char* channel, const uint8_t* data, size_t size,
                  CorvaneAppReplyCallback reply, void* user_data);
  void RespondFromApp(CorvaneAppResponse* response, const uint8_t* data,
                      size_t size);
  void ClearAppHandlers();

  // Engine shutdown: unavailable from now on; unanswered slots are freed
  // without an answer.
  void Detach();

 private:
  ~Messenger();

  void DeliverToHost(const std::string& channel,
                     const std::vector<uint8_t>& bytes,
                     FlutterDesktopMessageResponseHandle* slot);
  void DeliverToApp(const std::string& channel,
                    const std::vector<uint8_t>& bytes,
                    CorvaneAppResponse* response);

  std::atomic<int> refs_{1};
  std::recursive_mutex mutex_;
  // Everything below is guarded by mutex_.
  bool available_ = true;
  // Depth of FlutterDesktopMessengerLock. While it is above zero only its
  // holder can own mutex_, so a thread that owns mutex_ and sees it above
  // zero is the holder.
  int external_lock_depth_ = 0;
  int unlocked_responses_ = 0;
  std::shared_ptr<TaskQueue> tasks_;
  std::map<std::string, std::pair<FlutterDesktopMessageCallback, void*>>
      host_callbacks_;
  std::map<std::string, std::pair<CorvaneAppMessageHandler, void*>>
      app_handlers_;
  std::set<FlutterDesktopMessageResponseHandle*> host_slots_;
  std::set<CorvaneAppResponse*> app_slots_;
};

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_MESSENGER_H_

#ifndef FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_PEER_FOR_TEST_H_
#define FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_PEER_FOR_TEST_H_

#include <cstdint>
#include <memory>

#include "firebase_app/heartbeat/heartbeat_controller.h"
#include "firebase_app/semaphore.h"

namespace firebase {
namespace heartbeat {

// For tests and benchmarks: reaches into a HeartbeatController.
class HeartbeatControllerPeerForTest {
 public:
  explicit HeartbeatControllerPeerForTest(HeartbeatController& controller)
      : controller_(controller) {}

  // Waits (at most `timeout_ms`) until every task queued before this call
  // has run: tasks run one at a time in queue order. Returns false on
  // time-out.
  bool WaitForQueuedTasks(int timeout_ms = 10000) {
    // Shared with the task, which may run after a time-out.
    auto done = std::make_shared<Semaphore>(0);
    controller_.scheduler_.Schedule([done] { done->Post(); });
    return done->TimedWait(timeout_ms);
  }

  // Runs the recording task on the calling thread; nothing else may run on
  // the controller meanwhile.
  void RecordTodaysHeartbeat() { controller_.RecordTodaysHeartbeat(); }

  HeartbeatStorage& storage() { return controller_.storage_; }

  // Lets the next call of either take-out operation pass its interval check
  // at once, as if the interval had passed.
  void ForgetFetchTimes() {
    controller_.last_payload_fetch_time_ = 0;
    controller_.last_today_fetch_time_ = 0;
  }

  // Makes `seconds` (of the calendar clock) the time of the last accepted
  // call of both take-out operations.
  void SetFetchTimes(int64_t seconds) {
    controller_.last_payload_fetch_time_ = seconds;
    controller_.last_today_fetch_time_ = seconds;
  }

  // How long take-out calls wait for their task.
  void set_fetch_wait_ms(int milliseconds) {
    controller_.fetch_wait_ms_ = milliseconds;
  }

 private:
  HeartbeatController& controller_;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_PEER_FOR_TEST_H_

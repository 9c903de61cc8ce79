#ifndef FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_H_
#define FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "firebase_app/heartbeat/date_provider.h"
#include "firebase_app/heartbeat/heartbeat_payload.h"
#include "firebase_app/heartbeat/heartbeat_storage.h"
#include "firebase_app/logger.h"
#include "firebase_app/scheduler.h"

namespace firebase {
namespace heartbeat {

// Records, at most once per day of the date provider, that an app was used,
// under the user agent current at that moment (as the user-agent source
// gives it), in the app's heartbeat file. All file work runs on the
// controller's own scheduler thread, one task at a time, so callers never wait
// for the disk; the take-out operations wait a bounded time for their task.
//
//   HeartbeatController controller("com.example.app.name", logger, dates,
//                                  [] { return std::string("agent/1"); });
//   controller.LogHeartbeat();  // returns at once
//   ...
//   std::string payload = controller.GetAndResetStoredHeartbeats();
class HeartbeatController {
 public:
  // A user agent's list never keeps more dates than this.
  static constexpr size_t kMaxDatesPerUserAgent = 30;
  // The least time, in seconds of the calendar clock, between two accepted
  // calls of the same take-out operation.
  static constexpr double kMinFetchIntervalSeconds = 30.0;
  // How long a take-out call waits for its task.
  static constexpr int kFetchWaitMilliseconds = 300;

  // Gives the current user agent, a copy of its own; called on the
  // scheduler thread, once per recording task.
  using UserAgentSource = std::function<std::string()>;

  // Opens the storage for `identifier` (see HeartbeatStorage, which also
  // takes `directory_name`). Schedules nothing yet. `logger` and
  // `date_provider` are not owned and must outlive the controller;
  // `user_agent` must not be empty.
  HeartbeatController(
      const std::string& identifier, const LoggerBase& logger,
      const DateProvider& date_provider, UserAgentSource user_agent,
      const std::string& directory_name = kHeartbeatDirectoryName);
  // Stops the scheduler first (a running task completes), so no task ever
  // sees a destroyed member. Must not run on the scheduler thread.
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Queues the recording of today's heartbeat and returns at once. The task
  // stores today's date under the current user agent unless a heartbeat is
  // already stored for today (or a later day); a failed read or write leaves
  // it for the next call. Safe from any thread.
  void LogHeartbeat();

  // Takes every stored heartbeat out of the file (keeping its last logged
  // date) and returns them as one payload (see CompressAndEncode). Returns
  // empty text, without waiting, less than kMinFetchIntervalSeconds after
  // the last accepted call; otherwise waits at most kFetchWaitMilliseconds
  // for its task and returns empty text when nothing is stored, all records
  // were already taken out today, the file cannot be read or rewritten, the
  // payload would be longer than kMaxPayloadLength (the records are dropped
  // then) or the task did not finish in time (the records then stay
  // stored). Call from one thread at a time.
  std::string GetAndResetStoredHeartbeats();

  // Takes today's heartbeat out of the file and returns the user agent under
  // which it was stored (the first in byte order that holds today), or empty
  // text in the same cases as GetAndResetStoredHeartbeats, and also when
  // today's heartbeat was already taken out by either operation or is not
  // stored. Call from one thread at a time.
  std::string GetAndResetTodaysHeartbeat();

  // The payload steps (see heartbeat_payload.h); they use no controller
  // state.
  static std::string BuildPayloadJson(const HeartbeatLog& log) {
    return heartbeat::BuildPayloadJson(log);
  }
  static std::string CompressAndEncode(const std::string& json) {
    return heartbeat::CompressAndEncode(json);
  }
  static std::string DecodeAndDecompress(const std::string& encoded) {
    return heartbeat::DecodeAndDecompress(encoded);
  }

 private:
  friend class HeartbeatControllerPeerForTest;
  struct TakeOut;
  typedef void (HeartbeatController::*TakeOutTask)(TakeOut& take_out);

  // The recording task; runs on the scheduler thread.
  void RecordTodaysHeartbeat();
  // Runs `task` on the scheduler thread unless the last accepted call of its
  // kind (`*last_fetch_time`) is too recent, and waits for its result.
  std::string RunTakeOut(int64_t* last_fetch_time, TakeOutTask task);
  // The take-out tasks; they run on the scheduler thread.
  void TakeOutStoredHeartbeats(TakeOut& take_out);
  void TakeOutTodaysHeartbeat(TakeOut& take_out);
  // Replaces the file's `original` content by `changed` and hands `result`
  // to the waiting caller. False when the write fails or the caller no
  // longer waits (the file then gets `original` back).
  bool CommitTakeOut(TakeOut& take_out, const HeartbeatLog& original,
                     const HeartbeatLog& changed, std::string result);

  HeartbeatStorage storage_;
  const LoggerBase& logger_;
  scheduler::Scheduler scheduler_;
  const DateProvider& date_provider_;
  const UserAgentSource user_agent_;
  // Calendar seconds of the last accepted call of each take-out operation;
  // used by the caller's thread only.
  int64_t last_payload_fetch_time_ = 0;
  int64_t last_today_fetch_time_ = 0;
  // The last date known to be stored as logged; scheduler thread only.
  std::string last_logged_date_;
  // The days on which all records, and today's record, were taken out;
  // scheduler thread only.
  std::string last_flushed_date_;
  std::string last_today_flushed_date_;
  // How long a take-out call waits (caller's thread); tests that must not
  // depend on the machine's speed wait longer.
  int fetch_wait_ms_ = kFetchWaitMilliseconds;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_HEARTBEAT_CONTROLLER_H_

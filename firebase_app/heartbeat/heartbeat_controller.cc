#include "firebase_app/heartbeat/heartbeat_controller.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "firebase_app/mutex.h"
#include "firebase_app/semaphore.h"
#include "firebase_app/support/startup_trace.h"
#include "firebase_app/thread_annotations.h"

namespace firebase {
namespace heartbeat {
// What a take-out call shares with its task; either may end first.
struct HeartbeatController::TakeOut {
  Mutex mutex;
  // Set by a caller that stopped waiting: its task then changes nothing.
  bool abandoned GUARDED_BY(mutex) = false;
  // Set by the task once the file was changed and `result` is final.
  bool committed GUARDED_BY(mutex) = false;
  std::string result GUARDED_BY(mutex);
  // Posted when the task ends, whatever it did.
  Semaphore ended{0};
};

HeartbeatController::HeartbeatController(const std::string& identifier,
                                         const LoggerBase& logger,
                                         const DateProvider& date_provider,
                                         UserAgentSource user_agent,
                                         const std::string& directory_name)
    : storage_(identifier, logger, directory_name),
      logger_(logger),
      date_provider_(date_provider),
      user_agent_(std::move(user_agent)) {}

HeartbeatController::~HeartbeatController() { scheduler_.ShutDown(); }

void HeartbeatController::LogHeartbeat() {
  scheduler_.Schedule([this] { RecordTodaysHeartbeat(); });
}

void HeartbeatController::RecordTodaysHeartbeat() {
  ScopedStartupTrace trace("heartbeat-task");
  const std::string user_agent = user_agent_();
  const std::string today = date_provider_.GetDate();
  if (!last_logged_date_.empty() && last_logged_date_ >= today) return;

  HeartbeatLog log;
  if (!storage_.Read(&log)) return;
  if (!log.last_logged_date.empty() && log.last_logged_date >= today) {
    // Stored by an earlier process (or a clock that went backwards).
    last_logged_date_ = log.last_logged_date;
    return;
  }
  log.last_logged_date = today;
  std::vector<std::string>& dates = log.heartbeats[user_agent];
  dates.push_back(today);
  if (dates.size() > kMaxDatesPerUserAgent) dates.erase(dates.begin());
  if (storage_.Write(log)) last_logged_date_ = today;
  TraceStartup("heartbeat-written");
}

std::string HeartbeatController::GetAndResetStoredHeartbeats() {
  return RunTakeOut(&last_payload_fetch_time_,
                    &HeartbeatController::TakeOutStoredHeartbeats);
}

std::string HeartbeatController::GetAndResetTodaysHeartbeat() {
  return RunTakeOut(&last_today_fetch_time_,
                    &HeartbeatController::TakeOutTodaysHeartbeat);
}

std::string HeartbeatController::RunTakeOut(int64_t* last_fetch_time,
                                            TakeOutTask task) {
  const std::time_t now = std::time(nullptr);
  if (std::difftime(now, static_cast<std::time_t>(*last_fetch_time)) <
      kMinFetchIntervalSeconds) {
    return std::string();
  }
  *last_fetch_time = static_cast<int64_t>(now);

  auto take_out = std::make_shared<TakeOut>();
  scheduler_.Schedule([this, take_out, task] {
    (this->*task)(*take_out);
    take_out->ended.Post();
  });
  take_out->ended.TimedWait(fetch_wait_ms_);
  // Decided under the lock: a task that is about to commit either finishes
  // first or sees that nobody waits any more.
  MutexLock lock(take_out->mutex);
  if (take_out->committed) return take_out->result;
  take_out->abandoned = true;
  return std::string();
}

void HeartbeatController::TakeOutStoredHeartbeats(TakeOut& take_out) {
  const std::string today = date_provider_.GetDate();
  if (today == last_flushed_date_) return;
  HeartbeatLog log;
  if (!storage_.Read(&log) || log.heartbeats.empty()) return;
  HeartbeatLog cleared;
  cleared.last_logged_date = log.last_logged_date;
  // Empty when too long: the records are dropped all the same, since a
  // record too long to send would otherwise stay stored for good.
  std::string payload = CompressAndEncode(BuildPayloadJson(log));
  if (CommitTakeOut(take_out, log, cleared, std::move(payload))) {
    last_flushed_date_ = today;
  }
}

void HeartbeatController::TakeOutTodaysHeartbeat(TakeOut& take_out) {
  const std::string today = date_provider_.GetDate();
  if (today == last_flushed_date_ || today == last_today_flushed_date_) return;
  HeartbeatLog log;
  if (!storage_.Read(&log) || log.heartbeats.empty()) return;
  HeartbeatLog changed = log;
  for (auto& agent : changed.heartbeats) {
    std::vector<std::string>& dates = agent.second;
    auto found = std::find(dates.begin(), dates.end(), today);
    if (found == dates.end()) continue;
    if (agent.first.empty()) return;  // Nothing to hand out.
    dates.erase(found);               // The agent stays, even without dates.
    if (CommitTakeOut(take_out, log, changed, agent.first)) {
      last_today_flushed_date_ = today;
    }
    return;
  }
}

bool HeartbeatController::CommitTakeOut(TakeOut& take_out,
                                        const HeartbeatLog& original,
                                        const HeartbeatLog& changed,
                                        std::string result) {
  {
    MutexLock lock(take_out.mutex);
    if (take_out.abandoned) return false;
  }
  if (!storage_.Write(changed)) return false;
  {
    MutexLock lock(take_out.mutex);
    if (!take_out.abandoned) {
      take_out.result = std::move(result);
      take_out.committed = true;
      return true;
    }
  }
  // The caller gave up while the file was written: put the records back
  // rather than lose them.
  if (!storage_.Write(original)) {
    logger_.LogError(
        "Unable to put the heartbeats taken out of '%s' back; they are lost.",
        storage_.filename().c_str());
  }
  return false;
}

}  // namespace heartbeat
}  // namespace firebase

#ifndef STANDINS_APP_CRASH_REPORT_PROMPT_H_
#define STANDINS_APP_CRASH_REPORT_PROMPT_H_

// What an application does about crash reports at start, through the host's
// dev.corvane.host.CrashReportHostApi: it asks which dumps wait
// (pendingReports); when some do, it shows "N crash reports waiting" and,
// when it has the user's answer (the stand-in's --crash-report-consent
// lever), passes it on (setConsent) and, for a yes, asks the host to send
// them now (sendNow). Each step is reported as a line:
//
//   crash reports waiting: 2
//   crash reports consent: yes stored
//   crash reports send started: true
//
// or "crash reports <method>: error ..." / "... refused" (no handler).
// Platform-neutral; runs on the thread that delivers the replies.

#include <functional>
#include <string>

#include "standins/app/host_api_client.h"

namespace corvane_app {

struct WireValue;

class CrashReportPrompt {
 public:
  enum class Answer { kNone, kYes, kNo };

  // `on_change` runs after every step, also the last.
  CrashReportPrompt(SendFunction send, PrintFunction print, Answer answer,
                    std::function<void()> on_change);

  CrashReportPrompt(const CrashReportPrompt&) = delete;
  CrashReportPrompt& operator=(const CrashReportPrompt&) = delete;

  void Start();
  bool finished() const { return finished_; }
  // The dumps waiting; -1 until the host answered.
  int waiting() const { return waiting_; }
  // "N crash reports waiting" when some wait, else empty.
  std::string SummaryLine() const;

 private:
  // Sends an empty argument list, or [flag], on the API's `method`;
  // `then` gets the decoded result. False (after reporting) when refused.
  bool Call(const std::string& method, const std::string* flag,
            std::function<void(const WireValue& result)> then);
  void OnPending(const WireValue& result);
  void Finish();

  SendFunction send_;
  PrintFunction print_;
  Answer answer_;
  std::function<void()> on_change_;
  int waiting_ = -1;
  bool finished_ = false;
};

}  // namespace corvane_app

#endif  // STANDINS_APP_CRASH_REPORT_PROMPT_H_

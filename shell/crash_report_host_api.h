#ifndef SHELL_CRASH_REPORT_HOST_API_H_
#define SHELL_CRASH_REPORT_HOST_API_H_

// The host API through which the application asks about crash reports and
// gives the user's answer, in the style of the Firebase host API: one basic
// message channel per method, "dev.corvane.host.CrashReportHostApi.<method>",
// with the standard codec.
//
//   CrashReportHostApi::InstallHandlers(engine->GetMessenger(), &service);
//
// Requests are lists of arguments; replies are [result] on success and
// [text, "Error", null] when the request is wrong (setConsent without a
// bool: "send_arg unexpectedly null.", "bad variant access") or the
// operation failed.
//   pendingReports []      -> [[{"file": name, "time": ms, "size": bytes}...]]
//                             the dumps waiting for the answer or to be
//                             sent; none when uploads are off or refused
//   setConsent     [send]  -> [null]; remembered for the next runs
//   sendNow        []      -> [started]: true when a send of the waiting
//                             dumps began (in the background), false when
//                             there is no collector or no yes
//   sentReports    []      -> [[{"file": name, "time": ms, "id": id}...]]
//                             from sent.log, oldest first
// Times are milliseconds since 1970, UTC. Plain code: the operations are the
// implementer's (Windows: CrashReportService in crash_report_service.h).

#include <string>
#include <vector>

#include "flutter/binary_messenger.h"
#include "shell/crash_upload.h"

class CrashReportHostApi {
 public:
  virtual ~CrashReportHostApi() = default;

  // Each is called on the messenger's thread and answers at once.
  virtual std::vector<CrashDumpFile> PendingReports() = 0;
  // False (the reason in `error`) when the answer could not be stored.
  virtual bool SetConsent(bool send, std::string* error) = 0;
  virtual bool SendNow() = 0;
  virtual std::vector<SentCrashReport> SentReports() = 0;

  // Sets the handlers of the four channels on `messenger`, which delegate to
  // `api` (not owned; it must outlive them); a null `api` removes them.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              CrashReportHostApi* api);

 protected:
  CrashReportHostApi() = default;
};

// Seconds since 1970 of a time as sent.log writes it
// ("2027-01-04T21:50:00Z"); false for any other text.
bool ParseUtcTime(const std::string& text, int64_t* unix_seconds);

#endif  // SHELL_CRASH_REPORT_HOST_API_H_

#ifndef SHELL_CRASH_REPORT_SERVICE_H_
#define SHELL_CRASH_REPORT_SERVICE_H_

// corvane.exe's side of the crash report host API (Windows).

#include <string>
#include <vector>

#include "shell/crash_report_host_api.h"
#include "shell/crash_reports.h"

// The crash report host API served by corvane.exe, over `places` (by
// default the user's own). The places are found and the settings file read
// at the first call, not before: creating the service costs start-up
// nothing. SendNow runs the sender on a thread of its own.
class CrashReportService : public CrashReportHostApi {
 public:
  CrashReportService() = default;
  explicit CrashReportService(CrashReportPlaces places);

  std::vector<CrashDumpFile> PendingReports() override;
  bool SetConsent(bool send, std::string* error) override;
  bool SendNow() override;
  std::vector<SentCrashReport> SentReports() override;

 private:
  const CrashReportPlaces& Places();
  const CrashUploadSettings& Settings();

  bool places_found_ = false;
  CrashReportPlaces places_;
  bool settings_loaded_ = false;
  CrashUploadSettings settings_;
};

#endif  // SHELL_CRASH_REPORT_SERVICE_H_

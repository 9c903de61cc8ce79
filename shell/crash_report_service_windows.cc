/*
 * Answers the host API from the settings file, the registry and the crashes folder. The places and
 * settings are kept after their first use, while the user's answer and the folder are read again
 * at each call that needs them. Sending is only started here and goes on in a background thread.
 */
#include "shell/crash_report_service.h"

#include <windows.h>

#include <memory>
#include <utility>

// Marked as found, so that Places() does not replace them with the defaults.
CrashReportService::CrashReportService(CrashReportPlaces places)
    : places_found_(true), places_(std::move(places)) {}

const CrashReportPlaces& CrashReportService::Places() {
  if (!places_found_) {
    places_ = CrashReportPlaces::Default();
    places_found_ = true;
  }
  return places_;
}

const CrashUploadSettings& CrashReportService::Settings() {
  if (!settings_loaded_) {
    std::string problem;
    settings_ = LoadCrashUploadSettings(Places().settings_file, &problem);
    // Set after a failed load too: uploads then stay off for this object's lifetime.
    settings_loaded_ = true;
  }
  return settings_;
}

std::vector<CrashDumpFile> CrashReportService::PendingReports() {
  if (Settings().url.empty()) return {};
  std::unique_ptr<CrashReportFolder> folder =
      OpenCrashReportFolder(Places().CrashFolder());
  return PendingCrashReports(*folder, Settings(),
                             ReadCrashReportConsent(Places().registry_key));
}

bool CrashReportService::SetConsent(bool send, std::string* error) {
  LSTATUS status = ERROR_SUCCESS;
  if (WriteCrashReportConsent(Places().registry_key, send, &status)) {
    return true;
  }
  *error = "the answer could not be stored, error " + std::to_string(status);
  return false;
}

bool CrashReportService::SendNow() {
  // An unanswered question counts as a no here.
  if (Settings().url.empty() || ReadCrashReportConsent(Places().registry_key) !=
                                    CrashReportConsent::kSend) {
    return false;
  }
  return StartCrashReportSenderIn(Places());
}

std::vector<SentCrashReport> CrashReportService::SentReports() {
  std::unique_ptr<CrashReportFolder> folder =
      OpenCrashReportFolder(Places().CrashFolder());
  return ParseSentLog(folder->ReadText(kSentLogFile));
}

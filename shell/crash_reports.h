#ifndef SHELL_CRASH_REPORTS_H_
#define SHELL_CRASH_REPORTS_H_

// The crash reports of this user on this machine (Windows): the bundle's
// upload settings, the user's answer and installation id under
// HKEY_CURRENT_USER\Software\corvane, and the crashes folder, put together
// for the rules of shell/crash_upload.h.
//
//   // In a process that may block (the crash handler's, or a thread):
//   CrashSendResult result =
//   RunCrashReportSender(CrashReportPlaces::Default());
//
// Where the sender runs: the crash handler process, at its start and after
// it has written a dump, calls StartCrashReportSender(); corvane.exe calls it
// when the application asks (sendNow). Nothing here runs on its own.

#include <windows.h>

#include <memory>
#include <string>

#include "shell/crash_report_host_api.h"
#include "shell/crash_upload.h"

// The settings file beside the program, written by the build from the CMake
// cache (CORVANE_CRASH_UPLOAD_URL and the others).
inline constexpr wchar_t kCrashUploadSettingsFile[] = L"crash_reports.txt";
// The DWORD of the user's answer: 1 send, 0 never, absent: ask.
inline constexpr wchar_t kCrashUploadConsentValue[] = L"CrashReportUpload";
// The REG_SZ of the installation's random id.
inline constexpr wchar_t kInstallationGuidValue[] = L"InstallationGuid";

// Where one sender looks.
struct CrashReportPlaces {
  std::wstring folder;         // The crashes folder.
  std::wstring settings_file;  // The bundle's settings file.
  std::wstring registry_key = L"Software\\corvane";  // Under HKCU.

  // The user's own: <local application data>\corvane\crashes and the
  // settings file beside this process's executable. `folder` is empty when
  // the local application data folder cannot be found.
  static CrashReportPlaces Default();
};

// The crashes folder on disk. Only regular files count: a name that is a
// link (a reparse point) is neither read nor listed, and a folder that is
// one is not used at all (every call then finds nothing and fails).
std::unique_ptr<CrashReportFolder> OpenCrashReportFolder(
    const std::wstring& path);

// The settings in `file`; uploads are off (empty URL), the reason in
// `problem`, when the file is missing or wrong.
CrashUploadSettings LoadCrashUploadSettings(const std::wstring& file,
                                            std::string* problem);

CrashReportConsent ReadCrashReportConsent(const std::wstring& key);
// False, with the error code in `error`, when it cannot be stored.
bool WriteCrashReportConsent(const std::wstring& key, bool send,
                             LSTATUS* error);

// The installation's id: the stored one, or a new random one stored now.
// Empty when none can be made or stored.
std::string InstallationGuid(const std::wstring& key);

// Random bytes as hex text (BCryptGenRandom); empty when the system gives
// none.
std::string RandomHex(size_t bytes);

// One run of the sender in `places`, with WinHTTP. Blocking. Each line it
// adds to upload.log also goes to standard error as "crash reports: ...".
CrashSendResult RunCrashReportSender(const CrashReportPlaces& places);

// RunCrashReportSender(CrashReportPlaces::Default()) on a thread of its own;
// returns at once. The thread holds nothing of the caller's, so the process
// may end while it waits for a collector.
void StartCrashReportSender();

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

#endif  // SHELL_CRASH_REPORTS_H_

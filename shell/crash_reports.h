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
// Where the sender runs: the crash handler process (shell/
// crash_handler_main.cc) calls StartCrashReportSender() at its start and,
// with a short wait, after it has written a dump; corvane.exe starts one
// when the application asks (sendNow, shell/crash_report_service.h).
// Nothing here runs on its own.

#include <windows.h>

#include <memory>
#include <string>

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
  // The crashes folder; empty: the user's own, <local application
  // data>\corvane\crashes, looked up only when it is needed (shell32.dll is
  // loaded for it then, not at the program's start).
  std::wstring folder;
  std::wstring settings_file;  // The bundle's settings file.
  std::wstring registry_key = L"Software\\corvane";  // Under HKCU.

  // The user's own folder and the settings file beside this process's
  // executable.
  static CrashReportPlaces Default();
  // `folder`, or the user's own; empty when that cannot be found.
  std::wstring CrashFolder() const;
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

// Random bytes as hex text (RtlGenRandom); empty when the system gives
// none.
std::string RandomHex(size_t bytes);

// One run of the sender in `places`, with WinHTTP. Blocking. Each line it
// adds to upload.log also goes to standard error as "crash reports: ...".
CrashSendResult RunCrashReportSender(const CrashReportPlaces& places);

// RunCrashReportSender(CrashReportPlaces::Default()) on a thread of its own,
// at background priority (processor and disk), so that it never competes
// with the program's start; returns once it is done or `wait_milliseconds`
// have passed, whichever is first (0: at once). The thread holds nothing of
// the caller's, so the process may end while it waits for a collector.
void StartCrashReportSender(DWORD wait_milliseconds = 0);

// The same in `places`, without waiting; false when no thread can start.
bool StartCrashReportSenderIn(const CrashReportPlaces& places);

#endif  // SHELL_CRASH_REPORTS_H_

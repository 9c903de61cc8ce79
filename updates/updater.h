#ifndef UPDATES_UPDATER_H_
#define UPDATES_UPDATER_H_

// The program's updater: serves UpdateHostApi on a worker thread of its own
// (checking, downloading, installing never block the window's thread), and
// checks in the background at most once a day. Windows only.
//
// Per-user state under HKCU\Software\corvane:
//   UpdateChecks      DWORD; 0 turns the background check off (a check the
//                     application asks for still runs)
//   LastUpdateCheck   QWORD, seconds since 1970 of the last check
//   UpdateResult      REG_SZ, "<kind> <version> <code>" of an install that
//                     the next start reports through lastResult, then drops
//
// Installing: the checked package is checked once more; the relaunch step
// (a small program that corvane.exe carries as a resource) is written into
// the updates folder, outside the install folder, and started detached; then
// corvane.exe exits. The relaunch step waits for it to end, opens the
// package so that nothing can change it, checks its length and signature
// once more, runs `msiexec /i <package> /qn` while it holds it, records the
// outcome in UpdateResult and, when the application asked for a restart,
// starts the installed corvane.exe again with the same arguments. No file of
// the install folder is in use while Windows Installer replaces it; a failed
// install is rolled back by Windows Installer and leaves the old build.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updates/update_host_api.h"
#include "updates/update_settings.h"
#include "updates/update_version.h"

namespace corvane_update {

constexpr wchar_t kRegistryKey[] = L"Software\\corvane";

// What tests change; the program takes the defaults.
struct UpdaterOptions {
  std::wstring updates_folder;  // Empty: UpdatesFolder().
  std::chrono::milliseconds feed_timeout{30000};
  std::chrono::milliseconds download_timeout{60000};  // Each of its steps.
};

class Updater : public UpdateHostApi {
 public:
  // `quit` is called on the worker thread once the relaunch step runs: it
  // must end the program soon (post WM_CLOSE to the window).
  Updater(UpdateSettings settings, UpdateVersion running,
          std::vector<std::wstring> arguments, std::function<void()> quit,
          UpdaterOptions options = UpdaterOptions());
  ~Updater() override;

  // The program's updater: the bundle's settings, the running build's
  // version, the process's arguments; `window` gets WM_CLOSE to quit.
  static std::unique_ptr<Updater> ForProgram(HWND window);

  // Reads the bundle's update-settings.txt beside the running program;
  // checks off (and the reason logged) when it is missing or refused.
  static UpdateSettings ReadBundleSettings();

  // Queues the once-a-day check, unless UpdateChecks is 0 or the last check
  // was less than a day ago. Returns at once.
  void StartBackgroundCheck();

  void Check(std::function<void(UpdateReply<std::optional<UpdateOfferInfo>>)>
                 result) override;
  void Download(std::function<void(UpdateReply<std::string>)> result) override;
  void Install(bool restart,
               std::function<void(UpdateReply<bool>)> result) override;
  void LastResult(
      std::function<void(UpdateReply<std::optional<InstallResultInfo>>)> result)
      override;

 private:
  class Worker;
  std::shared_ptr<Worker> worker_;
};

}  // namespace corvane_update

#endif  // UPDATES_UPDATER_H_
